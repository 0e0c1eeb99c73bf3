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
// read of one of them that finds it nowhere in memory: the range read and
// the others in the order they were noted, up to the bounds of a batch.
// What does not fit stays noted for the next batch (a walk announces a
// whole level of folders at once, more than one batch holds). Where every
// read is a round trip:
// - once a few folders are noted, they are sent at once, without waiting
//   for them, so that the server reads them while the walk lists what it
//   has (a walk announces a folder's subfolders as it lists it, and reads
//   the first of them soon after: a batch sent only when a read needs it
//   costs a whole round trip of waiting);
// - earlier batches are kept, up to a bound: a start-up lists most folders
//   twice (a walk, then the look at what it found), and the second time
//   each would cost a request of its own.
class NotedBatch {
  public:
    static constexpr size_t kBatchBytes = size_t{1024} * 1024;  // at most this much in one batch
    static constexpr size_t kBatchRanges = 64;  // and this many ranges: it bounds the gaps carried
    static constexpr size_t kNotedRanges = 1024;  // noted and not yet fetched, at most
    static constexpr size_t kAheadRanges = 16;    // noted, and a batch is sent ahead
    // keptBytes: the bytes of earlier batches kept besides the last one
    // (0: only the last, and none is sent ahead).
    explicit NotedBatch(size_t keptBytes) : keptBytes_(keptBytes) {}
    // Notes [offset, offset + count), inside the disk; past kNotedRanges,
    // or longer than a batch, a directory is read the usual way when its
    // turn comes.
    void note(Disk& disk, uint64_t offset, size_t count);
    // The bytes at [offset, offset + count) when a batch holds them,
    // fetching a batch first when a noted range overlaps them.
    const uint8_t* find(Disk& disk, uint64_t offset, size_t count);
    // Waits for the batch sent ahead, if any: before a write, and before
    // the disk goes.
    void settle(Disk& disk);
    // The fetched batches hold what the disk will after a write there
    // (settled first).
    void update(uint64_t offset, const uint8_t* bytes, size_t count);
    // Drops every batch (settled first).
    void clear() { batches_.clear(); }

  private:
    struct Span {
        uint64_t at;   // its offset in the disk
        size_t count;  // its bytes
        size_t from;   // where they lie in bytes
    };
    struct Batch {
        std::vector<Span> spans;  // by offset
        std::vector<uint8_t> bytes;
        const uint8_t* held(uint64_t offset, size_t count) const;
        bool overlaps(uint64_t offset, size_t count) const;
        std::vector<ReadPiece> pieces();  // one for each span, into bytes
    };
    struct Range {
        uint64_t at;
        uint64_t count;
    };
    bool isNoted(uint64_t offset, size_t count) const;
    const uint8_t* held(uint64_t offset, size_t count) const;
    // Takes a batch of ranges out of the notes: those [offset, offset +
    // count) overlaps first, then the others as noted. Its buffer is the
    // last batch's when nothing earlier is kept.
    Batch take(uint64_t offset, size_t count);
    // Adds a fetched batch, dropping the oldest beyond the bound.
    void keep(Batch batch);
    // Fetches a batch of the noted ranges, the one at offset first.
    void fetch(Disk& disk, uint64_t offset, size_t count);
    // Sends the next batch ahead when a full one is noted.
    void sendAhead(Disk& disk);
    std::vector<Range> noted_;    // to fetch with the next batches, in the order noted
    std::vector<Batch> batches_;  // the latest last
    Batch ahead_;                 // sent and not yet waited for
    bool aheadSent_ = false;
    size_t keptBytes_;
};

class CachedReads : public Disk {
  public:
    // The windows only for a disk that is not read in place.
    explicit CachedReads(std::shared_ptr<Disk> disk)
        : disk_(std::move(disk)),
          windowed_(!disk_->readsInPlace()),
          batch_(windowed_ ? kKeptBatchBytes : 0) {}

    uint64_t size() const override { return disk_->size(); }
    ~CachedReads() override { batch_.settle(*disk_); }
    CachedReads(const CachedReads&) = delete;
    CachedReads& operator=(const CachedReads&) = delete;

    int read(uint64_t offset, void* buffer, size_t count) override;
    int write(uint64_t offset, const void* buffer, size_t count) override;
    int barrier() override { return kept(disk_->barrier()); }
    void willRead(uint64_t offset, size_t count) override;
    bool readsInPlace() const override { return disk_->readsInPlace(); }
    int sync() override { return kept(disk_->sync()); }
    bool writeFailed() const override { return disk_->writeFailed(); }

  private:
    // Earlier batches kept on a disk that is not read in place.
    static constexpr size_t kKeptBatchBytes = size_t{4} * 1024 * 1024;
    // After a failure what the image holds is known only to the server:
    // nothing held in memory is trusted any more.
    int kept(int err);
    std::shared_ptr<Disk> disk_;
    bool windowed_;
    ReadWindows windows_;
    NotedBatch batch_;
};

}  // namespace platform::image
