#include "platform/image/ServedDisk.h"

#include <unistd.h>

#include <cerrno>

#include "platform/base/DosErrors.h"

namespace platform::image {
namespace {

// Writes at consecutive offsets (the clusters of a file being written) go to
// the server as one request of up to this many bytes: one round trip per
// cluster would cost more than the copy.
constexpr size_t kGatherBytes = size_t{1024} * 1024;

}  // namespace

ServedDisk::~ServedDisk() {
    barrier();
}

int ServedDisk::read(uint64_t offset, void* buffer, size_t count) {
    if (offset > size() || count > size() - offset) return kErrDiskRead;
    if (!gathered_.empty() && offset < gatheredAt_ + gathered_.size() &&
        gatheredAt_ < offset + count) {
        if (sendGathered() != 0) return kErrDiskRead;
    }
    return link_->read(offset, buffer, count) == 0 ? 0 : kErrDiskRead;
}

int ServedDisk::readMany(const std::vector<ReadPiece>& pieces) {
    if (!gathered_.empty()) return kErrDiskRead;
    return link_->readMany(pieces) == 0 ? 0 : kErrDiskRead;
}

int ServedDisk::write(uint64_t offset, const void* buffer, size_t count) {
    if (readOnly_) return kErrAccessDenied;
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (offset > size() || count > size() - offset) {
        writeFailed_ = true;
        return kErrDiskWrite;
    }
    if (!gathered_.empty() &&
        (offset != gatheredAt_ + gathered_.size() || gathered_.size() + count > kGatherBytes)) {
        if (sendGathered() != 0) return kErrDiskWrite;
    }
    if (gathered_.empty()) gatheredAt_ = offset;
    gathered_.insert(gathered_.end(), in, in + count);
    return 0;
}

int ServedDisk::sendGathered() {
    if (gathered_.empty()) return 0;
    int err = link_->write(gatheredAt_, gathered_.data(), gathered_.size());
    gathered_.clear();
    unflushed_ = true;
    if (err == 0) return 0;
    writeFailed_ = true;
    return kErrDiskWrite;
}

int ServedDisk::barrier() {
    if (int err = sendGathered(); err != 0) return err;
    if (!unflushed_) return 0;
    unflushed_ = false;
    if (link_->flush() == 0) return 0;
    writeFailed_ = true;
    return kErrDiskWrite;
}

int ServedDisk::sync() {
    if (int err = barrier(); err != 0) return err;
    if (readOnly_) return 0;
    // The image is in the host's cache after the barrier (the server runs
    // without flushes of its own); the file is flushed here.
    if (::fdatasync(fd_) == 0 || errno == EINVAL || errno == EROFS) return 0;
    writeFailed_ = true;  // what the cache held may not all be on the disk
    return kErrDiskWrite;
}

}  // namespace platform::image
