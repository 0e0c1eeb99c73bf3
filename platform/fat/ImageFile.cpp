#include "platform/fat/ImageFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "platform/DosErrors.h"

namespace platform::fat {
namespace {

// Several drives may sit on one image (one partition each). They must share
// one open file description: a second description's lock would conflict with
// the first, and two caches of one FAT would disagree.
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<ImageFile>> openImages;

struct WriteFaults {
    int done = 0;
    int failAt = 0;  // 0: none
    bool sticky = false;
};
WriteFaults writeFaults;

// Takes both locks emulators use: an open-file-description lock (QEMU) and
// flock, each exclusive, so any lock another program holds refuses the
// image. A read-only opening cannot hold a write lock of the first kind, so
// it makes sure nobody else holds one of any kind and takes a read lock.
bool lockImage(int fd, bool readOnly) {
    struct flock probe {};
    probe.l_whence = SEEK_SET;
    probe.l_type = F_WRLCK;
    if (readOnly) {
        if (fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK) return false;
        probe.l_type = F_RDLCK;
    }
    if (fcntl(fd, F_OFD_SETLK, &probe) != 0) return false;
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// The fd of path opened for the mode, falling back to read-only when the
// file may not be written. -1 with problem set on failure.
int openImageFd(const std::string& path, bool& readOnly, std::string& problem) {
    int fd = -1;
    if (!readOnly) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) readOnly = true;
    }
    if (readOnly) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) problem = path + ": cannot open the disk image: " + std::strerror(errno);
    return fd;
}

}  // namespace

ImageFile::ImageFile(int fd, bool readOnly, uint64_t size)
    : fd_(fd), readOnly_(readOnly), size_(size) {}

// No fsync: the write order protects against the program failing or being
// killed, where the kernel still holds every write made; a barrier against
// power loss would cost a disk flush per step.
ImageFile::~ImageFile() {
    ::close(fd_);
}  // drops both locks

std::shared_ptr<ImageFile> ImageFile::open(const std::string& path, bool readOnly,
                                           std::string& problem) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        problem = path + ": no such directory or disk image";
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = path + ": not a directory or a disk image file";
        return nullptr;
    }
    auto key = std::make_pair(st.st_dev, st.st_ino);
    std::erase_if(openImages, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = openImages.find(key); it != openImages.end()) {
        if (auto shared = it->second.lock()) {
            // A writable opening serves read-only drives too (their Disk
            // refuses writes); a file that cannot be written serves anyone.
            if (!shared->readOnly_ || shared->forcedReadOnly_ || readOnly) return shared;
            problem = path + ": open it read-only for every drive or for none";
            return nullptr;
        }
    }
    bool wanted = readOnly;
    // A file nobody may write is read-only even for a user whom the
    // permission bits would not stop.
    if ((st.st_mode & 0222) == 0) readOnly = true;
    int fd = openImageFd(path, readOnly, problem);
    if (fd < 0) return nullptr;
    if (!lockImage(fd, readOnly)) {
        ::close(fd);
        problem =
            path + ": the disk image is in use by another program (shut the emulator down first)";
        return nullptr;
    }
    std::shared_ptr<ImageFile> image(
        new ImageFile(fd, readOnly, static_cast<uint64_t>(st.st_size)));
    image->forcedReadOnly_ = readOnly && !wanted;
    openImages[key] = image;
    return image;
}

int ImageFile::read(uint64_t offset, void* buffer, size_t count) const {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return kErrDiskRead;
        out += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
    return 0;
}

int ImageFile::readForward(uint64_t offset, void* buffer, size_t count) const {
    // A read the window cannot hold goes straight to the file.
    if (count > kReadAheadBytes) return read(offset, buffer, count);
    const uint8_t* view = nullptr;
    if (int err = viewForward(offset, count, view); err != 0) return err;
    std::copy_n(view, count, static_cast<uint8_t*>(buffer));
    return 0;
}

int ImageFile::viewForward(uint64_t offset, size_t count, const uint8_t*& view) const {
    bool inside = offset >= aheadAt_ && offset - aheadAt_ <= ahead_.size() &&
                  count <= ahead_.size() - (offset - aheadAt_);
    if (!inside) {
        // Bytes past the end of the file are a read error, as for read.
        if (count > kReadAheadBytes || offset > size_ || count > size_ - offset)
            return kErrDiskRead;
        size_t span = static_cast<size_t>(std::min<uint64_t>(kReadAheadBytes, size_ - offset));
        ahead_.resize(span);
        if (int err = read(offset, ahead_.data(), span); err != 0) {
            ahead_.clear();
            return err;
        }
        aheadAt_ = offset;
    }
    view = ahead_.data() + (offset - aheadAt_);
    return 0;
}

int ImageFile::write(uint64_t offset, const void* buffer, size_t count) {
    ahead_.clear();
    if (readOnly_) return kErrAccessDenied;
    ++writeFaults.done;
    if (writeFaults.failAt != 0 && (writeFaults.done == writeFaults.failAt ||
                                    (writeFaults.sticky && writeFaults.done > writeFaults.failAt)))
        return kErrDiskWrite;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        ssize_t put = ::pwrite(fd_, in, count, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return kErrDiskWrite;
        in += put;
        offset += static_cast<uint64_t>(put);
        count -= static_cast<size_t>(put);
    }
    return 0;
}

int Disk::read(uint64_t offset, void* buffer, size_t count) const {
    if (offset > length_ || count > length_ - offset) return kErrDiskRead;
    return file_->read(base_ + offset, buffer, count);
}

int Disk::readForward(uint64_t offset, void* buffer, size_t count) const {
    if (offset > length_ || count > length_ - offset) return kErrDiskRead;
    return file_->readForward(base_ + offset, buffer, count);
}

int Disk::viewForward(uint64_t offset, size_t count, const uint8_t*& view) const {
    if (offset > length_ || count > length_ - offset) return kErrDiskRead;
    return file_->viewForward(base_ + offset, count, view);
}

int Disk::write(uint64_t offset, const void* buffer, size_t count) {
    if (readOnly_) return kErrAccessDenied;
    if (offset > length_ || count > length_ - offset) return kErrDiskWrite;
    return file_->write(base_ + offset, buffer, count);
}

}  // namespace platform::fat

namespace platform::fat::seams {

void failImageWrite(int nth, bool sticky) {
    writeFaults = {0, nth, sticky};
}
int imageWritesDone() {
    return writeFaults.done;
}
void clearImageFaults() {
    writeFaults = {};
}

}  // namespace platform::fat::seams
