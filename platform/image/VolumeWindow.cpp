/*
 * Shifts writes by base_ into the disk below; a window built without an image file has a null
 * file_, so claiming it succeeds and its names are nullptr.
 */
#include "platform/image/VolumeWindow.h"

#include "platform/image/ImageFile.h"

namespace platform::image {

// disk_ points at the file's disk but shares ownership of file itself, which must not be null.
VolumeWindow::VolumeWindow(const std::shared_ptr<ImageFile>& file, uint64_t base, uint64_t length,
                           bool readOnly)
    : disk_(file, file->disk()),
      file_(file),
      base_(base),
      length_(length),
      readOnly_(readOnly || file->readOnly()) {}

bool VolumeWindow::claim() {
    return !file_ || file_->claim(base_);
}

void VolumeWindow::release() {
    if (file_) file_->release(base_);
}

const char* VolumeWindow::format() const {
    return file_ ? file_->format() : nullptr;
}

const char* VolumeWindow::containerName() const {
    return file_ ? file_->containerName() : nullptr;
}

int VolumeWindow::write(uint64_t offset, const void* buffer, size_t count) {
    // Counted before the checks, so refused writes count too. With countedFrom_ 1000, 100 bytes at
    // 900 do not count, 101 do.
    if (offset + count > countedFrom_) ++writesAsked_;
    if (readOnly_) return kErrAccessDenied;
    if (offset > length_ || count > length_ - offset) return kErrDiskWrite;
    return disk_->write(base_ + offset, buffer, count);
}

}  // namespace platform::image
