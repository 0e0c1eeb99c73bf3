#include "platform/image/RawDisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/DosErrors.h"

namespace platform::image {

int RawDisk::read(uint64_t offset, void* buffer, size_t count) {
    if (offset > size_ || count > size_ - offset) return kErrDiskRead;
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Bytes another program cut off in spite of the locks end early.
        if (got <= 0) return kErrDiskRead;
        out += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
    return 0;
}

int RawDisk::readMany(const std::vector<ReadPiece>& pieces) {
    // Pages not yet in the host's cache are read in the background, all
    // pieces at once, while the reads below wait for the first: one read
    // after another would wait for each in turn. Pages in the cache cost a
    // look each.
    if (pieces.size() > 1) {
        for (const ReadPiece& p : pieces)
            ::posix_fadvise(fd_, static_cast<off_t>(p.offset), static_cast<off_t>(p.count),
                            POSIX_FADV_WILLNEED);
    }
    for (const ReadPiece& p : pieces) {
        if (int err = read(p.offset, p.buffer, p.count); err != 0) return err;
    }
    return 0;
}

int RawDisk::write(uint64_t offset, const void* buffer, size_t count) {
    if (readOnly_) return kErrAccessDenied;
    int err = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    // A file another program cut or grew in spite of the locks no longer
    // holds the disk this session knows: a write would put clusters where
    // the volume's own structures are gone, and regrow the file sparse.
    // Looked at before the first write of each step of the write order and
    // every so many writes within one (a copy writes a cluster at a time):
    // a look per write would double the system calls of a copy.
    constexpr int kWritesPerSizeCheck = 256;
    if (offset > size_ || count > size_ - offset) {
        err = kErrDiskWrite;
    } else if (sizeUnchecked_ || ++writesSinceCheck_ >= kWritesPerSizeCheck) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_size) != fileBytes_) {
            err = kErrDiskWrite;
        } else {
            sizeUnchecked_ = false;
            writesSinceCheck_ = 0;
        }
    }
    while (err == 0 && count > 0) {
        ssize_t put = ::pwrite(fd_, in, count, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            err = kErrDiskWrite;
            break;
        }
        in += put;
        offset += static_cast<uint64_t>(put);
        count -= static_cast<size_t>(put);
    }
    if (err != 0) writeFailed_ = true;
    return err;
}

int RawDisk::barrier() {
    sizeUnchecked_ = true;
    return 0;
}

int RawDisk::sync() {
    barrier();
    if (readOnly_) return 0;
    if (::fdatasync(fd_) == 0 || errno == EINVAL || errno == EROFS) return 0;
    writeFailed_ = true;  // what the cache held may not all be on the disk
    return kErrDiskWrite;
}

}  // namespace platform::image
