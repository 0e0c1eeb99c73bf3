// How an image file's disk is read. The directories a walk announces are
// fetched together, in one batch of reads all in flight, ranges close
// together joined into one; what else is read goes to the disk as asked.
// A disk with a round trip per request (a served one) also serves small
// reads (a file's clusters one by one, the FAT a sector at a time) from
// read-ahead windows. Writes keep both up to date instead of dropping them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/image/Disk.h"

namespace platform::image {

// The read-ahead windows: a miss reads a window's worth from the disk, and
// the FAT, the directory being read and the file being copied each keep a
// window of their own.
class ReadWindows {
  public:
    static constexpr size_t kWindowBytes = size_t{64} * 1024;
    static constexpr size_t kWindows = 8;
    // The count bytes at offset when a window holds them, else nullptr.
    const uint8_t* find(uint64_t offset, size_t count);
    // Reads a window from offset (count at most kWindowBytes, inside the
    // disk) into the one used longest ago: 0 with bytes pointing at them.
    int fill(Disk& disk, uint64_t offset, size_t count, const uint8_t*& bytes);
    // The windows hold what the disk will after a write there.
    void update(uint64_t offset, const uint8_t* bytes, size_t count);
    void clear() { windows_.clear(); }

  private:
    struct Window {
        uint64_t at = 0;  // its offset in the disk
        std::vector<uint8_t> bytes;
        uint64_t used = 0;  // when it last served a read
    };
    std::vector<Window> windows_;
    uint64_t uses_ = 0;
};

// The ranges announced as about to be read, fetched together by the first
// read of one of them that finds it nowhere in memory.
class NotedBatch {
  public:
    static constexpr size_t kBatchBytes = size_t{1024} * 1024;  // at most this much noted at once
    // Notes [offset, offset + count), inside the disk; beyond the bounds of
    // a batch a directory is read the usual way when its turn comes.
    void note(uint64_t offset, size_t count);
    // The bytes at [offset, offset + count) when the batch holds them,
    // fetching the noted ranges first when one of them overlaps.
    const uint8_t* find(Disk& disk, uint64_t offset, size_t count);
    // The fetched batch holds what the disk will after a write there.
    void update(uint64_t offset, const uint8_t* bytes, size_t count);
    void clear() { spans_.clear(); }

  private:
    bool isNoted(uint64_t offset, size_t count) const;
    const uint8_t* held(uint64_t offset, size_t count) const;
    // Fetches the noted ranges, replacing the last batch.
    void fetch(Disk& disk);
    struct Range {
        uint64_t at;
        uint64_t count;
    };
    std::vector<Range> noted_;  // to fetch with the next batch
    uint64_t notedBytes_ = 0;
    struct Span {
        uint64_t at;   // its offset in the disk
        size_t count;  // its bytes
        size_t from;   // where they lie in bytes_
    };
    std::vector<Span> spans_;  // the last batch fetched, by offset
    std::vector<uint8_t> bytes_;
};

class CachedReads : public Disk {
  public:
    // The windows only for a disk that is not read in place.
    explicit CachedReads(std::shared_ptr<Disk> disk)
        : disk_(std::move(disk)), windowed_(!disk_->readsInPlace()) {}

    uint64_t size() const override { return disk_->size(); }
    int read(uint64_t offset, void* buffer, size_t count) override;
    int write(uint64_t offset, const void* buffer, size_t count) override;
    int barrier() override { return kept(disk_->barrier()); }
    void willRead(uint64_t offset, size_t count) override;
    bool readsInPlace() const override { return disk_->readsInPlace(); }
    int sync() override { return kept(disk_->sync()); }
    bool writeFailed() const override { return disk_->writeFailed(); }

  private:
    // After a failure what the image holds is known only to the server:
    // nothing held in memory is trusted any more.
    int kept(int err);
    std::shared_ptr<Disk> disk_;
    bool windowed_;
    ReadWindows windows_;
    NotedBatch batch_;
};

}  // namespace platform::image
