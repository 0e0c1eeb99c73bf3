/*
 * Counts each write as a fault step before forwarding or refusing it.
 */
#include "platform/image/FaultDisk.h"

#include "platform/base/DosErrors.h"
#include "platform/base/Faults.h"

namespace platform::image {

int FaultDisk::write(uint64_t offset, const void* buffer, size_t count) {
    if (faults::countStep(platform::seams::FileStep::diskWrite) != 0) {
        failed_ = true;
        return kErrDiskWrite;
    }
    // Set even if the write then fails beneath: ImageFile deletes its snapshot only when this
    // stayed false.
    wrote_ = true;
    return disk_->write(offset, buffer, count);
}

}  // namespace platform::image
