// The host file behind an image drive: opened once per process however many
// drives use it, locked against other programs, and read and written at byte
// offsets of the disk it holds. A raw disk is read in place; any other
// format is served by QEMU's block layer (NbdLink), with writes gathered into
// larger requests. A Disk is the window of one volume inside the disk (the
// whole disk or a partition).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::image {

class NbdLink;

// How a session on the image can be taken back as a whole, besides opening it.
struct TakeBack {
    bool snapshot = false;  // a writable qcow2 gets an internal snapshot first
    std::string overlay;    // the new qcow2 that takes the writes; the image is only read
    bool dryRun = false;    // every check, but neither is made (--drives)
    bool quiet = false;     // the check before a run, which says what the image says
};

class ImageFile {
  public:
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Opens and locks path, or joins this process's earlier opening of the
    // same file. A file the user may not write is opened read-only. Returns
    // nullptr with problem set when the file is missing, not a regular file,
    // in a format that cannot be opened, in use by another program, or
    // already open in the other mode.
    static std::shared_ptr<ImageFile> open(const std::string& path, bool readOnly,
                                           std::string& problem, const TakeBack& takeBack = {});
    // From now on the images open are a session's: what a take-back made is
    // kept when the session ends (a snapshot only when the session wrote),
    // and the lines saying how to take it back are noted. Before this call
    // the session has not started, and closing an image removes what was made.
    static void beginSession();
    // The lines for stderr noted since the last call: the snapshots taken,
    // and, once the images are closed, how to take a session back.
    static std::vector<std::string> takeNotes();

    bool readOnly() const { return readOnly_; }
    // Bytes of the disk (a fixed VHD's footer and a sparse format's own
    // structures not counted).
    uint64_t size() const { return size_; }
    // QEMU's name of the container format: "raw", "qcow2", "vdi", ...
    const char* format() const { return format_; }
    // The container as --drives names it: "raw disk image", "qcow2 image" ...
    const char* containerName() const { return containerName_; }
    // Reads exactly count bytes at offset: 0, or the DOS read error.
    int read(uint64_t offset, void* buffer, size_t count) const;
    // read for a caller that goes on reading forward (directories one after
    // another): the bytes from offset on are read ahead into a window of
    // kReadAheadBytes, from which the next reads are served. A raw disk is
    // mapped a part at a time instead, which sees every write at once; a
    // served one has several windows, which writes keep up to date, and
    // every small read goes through them.
    int readForward(uint64_t offset, void* buffer, size_t count) const;
    static constexpr size_t kReadAheadBytes = size_t{64} * 1024;
    // readForward without the copy: view points at the count bytes inside
    // the window, valid until the next read or write of the file. count is
    // at most kReadAheadBytes.
    int viewForward(uint64_t offset, size_t count, const uint8_t*& view) const;
    // Notes that [offset, offset + count) is about to be read (the clusters
    // of a directory a walk will list next). On a served image the noted
    // ranges are fetched together, all requests in flight at once, by the
    // first read of a noted range that finds it nowhere in memory; a raw disk,
    // where a read costs no round trip, ignores the note.
    void readAheadLater(uint64_t offset, size_t count) const;
    // Asks the processor to bring [offset, offset + count) into its cache
    // when a raw disk has it mapped: the clusters of the directory a walk
    // lists next, fetched from memory while it lists this one.
    void prefetch(uint64_t offset, size_t count) const;
    static constexpr size_t kBatchBytes = size_t{1024} * 1024;  // at most this much noted at once
    // Writes count bytes at offset: 0, or the DOS write error. Each call is
    // one diskWrite step of the fault seam.
    int write(uint64_t offset, const void* buffer, size_t count);
    // Every write made so far reaches the image before any later one: the
    // point between the steps of the write order. Free on a raw disk, where
    // the host's cache already keeps the order for everyone who reads it.
    int barrier();
    // True once a write or barrier of this file failed: the disk may hold
    // part of what was meant, so its volumes stay marked as not clean.
    bool writeFailed() const { return writeFailed_; }
    // barrier, and the image file forced onto the host's disk: for the
    // rare point where a copy of a file outside the image is deleted.
    int sync();
    // True when the volume starting at offset was not yet claimed by a drive.
    bool claim(uint64_t offset) { return claimed_.insert(offset).second; }
    void release(uint64_t offset) { claimed_.erase(offset); }

  private:
    ImageFile(int fd, bool readOnly, uint64_t size);
    // open with an overlay: checks the image, makes the overlay and opens that.
    static std::shared_ptr<ImageFile> openUnderOverlay(const std::string& path,
                                                       const std::string& overlay, bool readOnly,
                                                       std::string& problem);
    // The lines closing leaves, and what it removes.
    void closeTakeBack();
    // Sends the gathered writes to the server.
    int sendGathered() const;
    int readDisk(uint64_t offset, void* buffer, size_t count) const;
    // write without its bookkeeping of failures.
    int writeDisk(uint64_t offset, const void* buffer, size_t count);
    // The bytes at [offset, offset + count) when a fetched batch holds them.
    const uint8_t* inBatch(uint64_t offset, size_t count) const;
    // True when a noted range overlaps [offset, offset + count).
    bool isNoted(uint64_t offset, size_t count) const;
    // Fetches the noted ranges, replacing the last batch.
    void fetchBatch() const;
    // Points view at the bytes of a raw disk through the mapped part of the
    // file, mapping the part that holds them: false when the file cannot
    // be mapped.
    bool viewMapped(uint64_t offset, size_t count, const uint8_t*& view) const;
    void unmapWindow() const;
    // True when the sampled pages of a new mapped part are in the host's cache.
    static bool looksCached(void* map, size_t span, uint64_t page);
    int fd_;
    mutable const uint8_t* mapped_ = nullptr;  // a raw disk's mapped part
    mutable uint64_t mappedAt_ = 0;
    mutable size_t mappedBytes_ = 0;
    mutable bool mapFailed_ = false;
    mutable uint64_t coldAt_ = 0;  // a part read in windows, not mapped
    mutable uint64_t coldBytes_ = 0;
    const char* format_ = "raw";
    const char* containerName_ = "raw disk image";
    std::unique_ptr<NbdLink> link_;          // set for every format but raw
    mutable std::vector<uint8_t> gathered_;  // writes at consecutive offsets, not yet sent
    mutable uint64_t gatheredAt_ = 0;
    mutable bool unflushed_ = false;  // writes sent since the last barrier
    mutable bool writeFailed_ = false;
    bool readOnly_;
    bool forcedReadOnly_ = false;  // read-only because the file may not be written
    uint64_t size_;
    uint64_t fileBytes_ = 0;     // the host file's size when it was opened
    bool sizeUnchecked_ = true;  // a raw file's size is looked at before the next write
    int writesSinceCheck_ = 0;
    std::set<uint64_t> claimed_;
    std::string path_;      // as opened
    std::string snapshot_;  // the snapshot taken at open
    std::string overlay_;   // the overlay written instead of original_
    std::string original_;  // the image under the overlay
    int originalFd_ = -1;   // holds the flock on original_
    bool madeOverlay_ = false;
    bool wrote_ = false;      // a write was sent on its way
    bool inSession_ = false;  // opened for a session that started
    struct Window {
        uint64_t at = 0;  // its offset in the disk
        std::vector<uint8_t> bytes;
        uint64_t used = 0;  // when it last served a read
    };
    mutable std::vector<Window> windows_;  // the read-ahead windows
    struct Range {
        uint64_t at;
        uint64_t count;
    };
    mutable std::vector<Range> noted_;  // ranges to fetch with the next batch
    mutable uint64_t notedBytes_ = 0;
    struct Span {
        uint64_t at;   // its offset in the disk
        size_t count;  // its bytes
        size_t from;   // where they lie in batchBytes_
    };
    mutable std::vector<Span> batch_;  // the last batch fetched, by offset
    mutable std::vector<uint8_t> batchBytes_;
    mutable uint64_t windowUses_ = 0;
    size_t windowCount_ = 1;
    size_t windowBytes_ = kReadAheadBytes;  // what a miss reads
};

// One volume's bytes: [base, base + length) of an image file.
class Disk {
  public:
    Disk(std::shared_ptr<ImageFile> file, uint64_t base, uint64_t length, bool readOnly)
        : file_(std::move(file)),
          base_(base),
          length_(length),
          readOnly_(readOnly || file_->readOnly()) {}
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;
    uint64_t length() const { return length_; }
    bool readOnly() const { return readOnly_; }
    // Claims the volume at this window for one drive: false when another
    // drive of this process already has it.
    bool claim() { return file_->claim(base_); }
    void release() { file_->release(base_); }
    // Reads inside the window; anything reaching past its end is a read error.
    int read(uint64_t offset, void* buffer, size_t count) const;
    // read through the image file's read-ahead (ImageFile::readForward).
    int readForward(uint64_t offset, void* buffer, size_t count) const;
    int viewForward(uint64_t offset, size_t count, const uint8_t*& view) const;
    void readAheadLater(uint64_t offset, size_t count) const {
        if (offset <= length_ && count <= length_ - offset)
            file_->readAheadLater(base_ + offset, count);
    }
    void prefetch(uint64_t offset, size_t count) const {
        if (offset <= length_ && count <= length_ - offset) file_->prefetch(base_ + offset, count);
    }
    // Writes inside the window; past its end is a write error.
    int write(uint64_t offset, const void* buffer, size_t count);
    // How many writes that reach from offset on were asked of the window so
    // far, failed ones too: a copy of bytes there taken at one count is
    // still right at the same count.
    void countWritesFrom(uint64_t offset) { countedFrom_ = offset; }
    uint64_t writesAsked() const { return writesAsked_; }
    int barrier() { return file_->barrier(); }
    bool writeFailed() const { return file_->writeFailed(); }
    int sync() { return file_->sync(); }
    const char* format() const { return file_->format(); }
    const char* containerName() const { return file_->containerName(); }

  private:
    std::shared_ptr<ImageFile> file_;
    uint64_t base_;
    uint64_t length_;
    bool readOnly_;
    uint64_t countedFrom_ = 0;
    uint64_t writesAsked_ = 0;
};

}  // namespace platform::image
