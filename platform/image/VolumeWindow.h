// One volume's bytes: [base, base + length) of a disk (the whole disk or a
// partition). The FAT code reads and writes its volume only through this,
// and knows nothing of the image file or the format behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/base/DosErrors.h"
#include "platform/image/Disk.h"

namespace platform::image {

class ImageFile;

class VolumeWindow {
  public:
    // A window on the disk of an image file, which stays open while it lives.
    VolumeWindow(const std::shared_ptr<ImageFile>& file, uint64_t base, uint64_t length,
                 bool readOnly);
    // A window on any disk (a test's).
    VolumeWindow(std::shared_ptr<Disk> disk, uint64_t base, uint64_t length, bool readOnly)
        : disk_(std::move(disk)), base_(base), length_(length), readOnly_(readOnly) {}
    VolumeWindow(const VolumeWindow&) = delete;
    VolumeWindow& operator=(const VolumeWindow&) = delete;

    uint64_t length() const { return length_; }
    bool readOnly() const { return readOnly_; }
    // Claims the volume at this window for one drive: false when another
    // drive of this process already has it.
    bool claim();
    void release();
    // Reads inside the window; anything reaching past its end is a read error.
    int read(uint64_t offset, void* buffer, size_t count) const {
        if (offset > length_ || count > length_ - offset) return kErrDiskRead;
        return disk_->read(base_ + offset, buffer, count);
    }
    // Writes inside the window; past its end is a write error.
    int write(uint64_t offset, const void* buffer, size_t count);
    // [offset, offset + count) of the window is about to be read.
    void willRead(uint64_t offset, size_t count) const {
        if (offset <= length_ && count <= length_ - offset) disk_->willRead(base_ + offset, count);
    }
    bool readsInPlace() const { return disk_->readsInPlace(); }
    // How many writes that reach from offset on were asked of the window so
    // far, failed ones too: a copy of bytes there taken at one count is
    // still right at the same count.
    void countWritesFrom(uint64_t offset) { countedFrom_ = offset; }
    uint64_t writesAsked() const { return writesAsked_; }
    int barrier() { return disk_->barrier(); }
    bool writeFailed() const { return disk_->writeFailed(); }
    int sync() { return disk_->sync(); }
    // The image file's container format and its name ("raw", "raw disk
    // image"); nullptr for a disk that is not an image file's.
    const char* format() const;
    const char* containerName() const;

  private:
    std::shared_ptr<Disk> disk_;
    std::shared_ptr<ImageFile> file_;  // null for a disk of its own
    uint64_t base_;
    uint64_t length_;
    bool readOnly_;
    uint64_t countedFrom_ = 0;
    uint64_t writesAsked_ = 0;
};

}  // namespace platform::image
