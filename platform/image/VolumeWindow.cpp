#include "platform/image/VolumeWindow.h"

namespace platform::image {

int VolumeWindow::write(uint64_t offset, const void* buffer, size_t count) {
    if (offset + count > countedFrom_) ++writesAsked_;
    if (readOnly_) return kErrAccessDenied;
    if (offset > length_ || count > length_ - offset) return kErrDiskWrite;
    return disk_->write(base_ + offset, buffer, count);
}

}  // namespace platform::image
