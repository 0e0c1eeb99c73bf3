#include "platform/image/ImageFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "platform/base/DosErrors.h"
#include "platform/base/Faults.h"
#include "platform/base/LittleEndian.h"
#include "platform/image/CachedReads.h"
#include "platform/image/Container.h"
#include "platform/image/FaultDisk.h"
#include "platform/image/ImageRoom.h"
#include "platform/image/NbdLink.h"
#include "platform/image/QemuImg.h"
#include "platform/image/RawDisk.h"
#include "platform/image/ServedDisk.h"

namespace platform::image {
namespace {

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

constexpr const char* kInUse =
    "the disk image is in use by another program (shut the emulator down first)";

// True when no other program holds a lock of either kind QEMU takes on the
// file (an image given to an emulator as a read-only backing file counts as
// in use too), without taking one: an image QEMU is about to open itself.
bool noOtherLock(int fd) {
    struct flock probe {};
    probe.l_whence = SEEK_SET;
    probe.l_type = F_WRLCK;
    return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
}

// Reads the first and last bytes of the file and names its container.
bool probeContainer(int fd, uint64_t fileBytes, ContainerInfo& out, std::string& problem) {
    uint8_t head[kContainerProbeBytes] = {};
    uint8_t tail[kContainerProbeBytes] = {};
    size_t span = static_cast<size_t>(std::min<uint64_t>(fileBytes, sizeof head));
    if (::pread(fd, head, span, 0) != static_cast<ssize_t>(span) ||
        ::pread(fd, tail, span, static_cast<off_t>(fileBytes - span)) !=
            static_cast<ssize_t>(span)) {
        problem = std::string("cannot read the disk image: ") + std::strerror(errno);
        return false;
    }
    return identifyContainer(head, tail, fileBytes, out, problem);
}

// The fd of file (the image as path names it, links followed) opened for
// the mode, falling back to read-only when the file may not be written. -1
// with problem set on failure.
int openImageFd(const std::string& path, const std::string& file, bool& readOnly,
                std::string& problem) {
    int fd = -1;
    if (!readOnly) {
        fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) readOnly = true;
    }
    if (readOnly) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) problem = path + ": cannot open the disk image: " + std::strerror(errno);
    return fd;
}

// The backing chain of a qcow or qcow2 image from file, as the images name
// their backing files, when it comes back to a file already in it; "" for a
// chain that ends (or leaves what can be followed here: another format, a
// protocol, a missing file, which QEMU then reports in its own words). QEMU
// would meet the loop as a lock it holds itself and call the image in use.
std::string backingLoop(const std::string& file, const std::string& shownAs) {
    constexpr size_t kBackingOffsetAt = 8;  // big-endian, 8 bytes
    constexpr size_t kBackingSizeAt = 16;   // big-endian, 4 bytes
    constexpr uint32_t kLongestName = 1023;
    constexpr int kDeepest = 256;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::string chain = shownAs;
    std::string current = file;
    for (int depth = 0; depth < kDeepest; ++depth) {
        int fd = ::open(current.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return "";
        struct stat st {};
        uint8_t head[20] = {};
        bool read = ::fstat(fd, &st) == 0 && ::pread(fd, head, sizeof head, 0) == sizeof head;
        if (read && !seen.insert({st.st_dev, st.st_ino}).second) {
            ::close(fd);
            return chain;
        }
        uint64_t at = uint64_t{load32be(head + kBackingOffsetAt)} << 32 |
                      load32be(head + kBackingOffsetAt + 4);
        uint32_t size = load32be(head + kBackingSizeAt);
        std::string name(size, '\0');
        read = read && std::memcmp(head, "QFI\xfb", 4) == 0 && at != 0 && size != 0 &&
               size <= kLongestName &&
               ::pread(fd, name.data(), size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
        ::close(fd);
        // "json:{...}", "nbd:..." and the like are not files.
        size_t colon = name.find(':');
        if (!read || (colon != std::string::npos && name.find('/') > colon)) return "";
        chain += " -> " + name;
        if (name[0] == '/') {
            current = name;
        } else {
            current.resize(current.rfind('/') + 1);
            current += name;
        }
    }
    return "";
}

}  // namespace

ImageFile::ImageFile(int fd, bool readOnly) : fd_(fd), readOnly_(readOnly) {}

// No fsync at each step: the write order protects against the program
// failing or being killed, where the kernel still holds every write made; a
// barrier against power loss would cost a disk flush per step. Only sync,
// before a copy outside the image goes, forces the image onto the disk.
ImageFile::~ImageFile() {
    if (disk_) {
        disk_->barrier();
        wrote_ = disk_->wrote();
    }
    disk_.reset();  // a server has let go of the image before our flock goes
    closeTakeBack();
    ::close(fd_);
    if (originalFd_ >= 0) ::close(originalFd_);
}  // drops both locks

Disk* ImageFile::disk() const {
    return disk_.get();
}

void ImageFile::closeTakeBack() {
    if (!snapshot_.empty() && (!wrote_ || !inSession_)) {
        std::string why;
        bool deleted = deleteSnapshot(path_, snapshot_, why);
        if (inSession_ && deleted) {
            imageRoom().notes.push_back("torvenil: " + path_ +
                                        ": the session wrote nothing; snapshot " + snapshot_ +
                                        " deleted");
        } else if (!deleted) {
            imageRoom().notes.push_back(
                "torvenil: " + path_ + ": snapshot " + snapshot_ + " could not be deleted (" + why +
                "); delete it with: qemu-img snapshot -d " + snapshot_ + " " + shellWord(path_));
        }
    } else if (!snapshot_.empty()) {
        imageRoom().notes.push_back("torvenil: " + path_ +
                                    ": to take the session back: qemu-img snapshot -a " +
                                    snapshot_ + " " + shellWord(path_));
    }
    if (madeOverlay_ && !inSession_) {
        ::unlink(overlay_.c_str());
    } else if (madeOverlay_) {
        std::string word = shellWord(overlay_);
        imageRoom().notes.push_back(
            "torvenil: " + original_ + " is unchanged; the session's writes are in " + overlay_ +
            ": keep them with qemu-img commit " + word + ", or drop them with rm " + word);
    }
}

void ImageFile::beginSession() {
    for (auto& [key, weak] : imageRoom().openImages) {
        if (auto image = weak.lock()) image->inSession_ = true;
    }
}

std::vector<std::string> ImageFile::takeNotes() {
    std::vector<std::string> taken;
    taken.swap(imageRoom().notes);
    return taken;
}

std::shared_ptr<ImageFile> ImageFile::openUnderOverlay(const std::string& path,
                                                       const std::string& overlay, bool readOnly,
                                                       std::string& problem) {
    bool original = true;  // read-only whatever the drive asks
    int fd = openImageFd(path, path, original, problem);
    if (fd < 0) return nullptr;
    struct stat st {};
    ContainerInfo container;
    if (::fstat(fd, &st) != 0 ||
        !probeContainer(fd, static_cast<uint64_t>(st.st_size), container, problem)) {
        ::close(fd);
        problem = path + ": " + problem;
        return nullptr;
    }
    // The flock keeps other Torvenils away; QEMU's own locks are left to the
    // server, which takes them on the image as on any backing file.
    if (!noOtherLock(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        problem = path + ": " + kInUse;
        return nullptr;
    }
    // Made here, exclusively, so that an existing file is never overwritten.
    int made = ::open(overlay.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (made < 0) {
        problem =
            overlay + (errno == EEXIST
                           ? ": the overlay file exists already; Torvenil never overwrites"
                             " one: name a new file"
                           : std::string(": cannot make the overlay: ") + std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    ::close(made);
    std::string why;
    std::shared_ptr<ImageFile> image;
    if (!makeOverlay(overlay, path, container.format, why)) {
        problem = overlay + ": cannot make the overlay: " + why;
    } else {
        image = open(overlay, readOnly, problem);
    }
    if (!image) {
        ::unlink(overlay.c_str());
        ::close(fd);
        return nullptr;
    }
    image->original_ = path;
    image->originalFd_ = fd;
    image->overlay_ = overlay;
    image->madeOverlay_ = true;
    return image;
}

std::shared_ptr<ImageFile> ImageFile::open(const std::string& path, bool readOnly,
                                           std::string& problem, const TakeBack& takeBack) {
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
    std::erase_if(imageRoom().openImages, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = imageRoom().openImages.find(key); it != imageRoom().openImages.end()) {
        if (auto shared = it->second.lock()) {
            // An overlay is a disk of its own: a drive on the image beside
            // it would see the image without the session's writes.
            if (shared->overlay_ != takeBack.overlay) {
                problem = path + ": give every drive on this image the same --overlay, or none";
                return nullptr;
            }
            // A writable opening serves read-only drives too (their Disk
            // refuses writes); a file that cannot be written serves anyone.
            if (!shared->readOnly_ || shared->forcedReadOnly_ || readOnly) return shared;
            problem = path + ": open it read-only for every drive or for none";
            return nullptr;
        }
    }
    if (!takeBack.overlay.empty() && !takeBack.dryRun) {
        std::shared_ptr<ImageFile> image =
            openUnderOverlay(path, takeBack.overlay, readOnly, problem);
        if (image) imageRoom().openImages[key] = image;
        return image;
    }
    if (!takeBack.overlay.empty()) {
        // --drives: the image as the overlay will see it, and the overlay's
        // name still free.
        struct stat overlaySt {};
        if (::lstat(takeBack.overlay.c_str(), &overlaySt) == 0) {
            problem = takeBack.overlay +
                      ": the overlay file exists already; Torvenil never "
                      "overwrites one: name a new file";
            return nullptr;
        }
        readOnly = true;
    }
    bool wanted = readOnly;
    // A file nobody may write is read-only even for a user whom the
    // permission bits would not stop.
    if ((st.st_mode & 0222) == 0) readOnly = true;
    // A link is followed, as a drive folder's is. QEMU finds a qcow2's
    // backing files and a VMDK's extents beside the file it is given, which
    // must then be the image itself, not the link.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        problem = path + ": cannot open the disk image: " + std::strerror(errno);
        return nullptr;
    }
    std::string file = resolved;
    int fd = openImageFd(path, file, readOnly, problem);
    if (fd < 0) return nullptr;
    ContainerInfo container;
    if (!probeContainer(fd, static_cast<uint64_t>(st.st_size), container, problem)) {
        ::close(fd);
        problem = path + ": " + problem;
        return nullptr;
    }
    if (container.appendOnly && !readOnly) {
        readOnly = true;
        if (!takeBack.quiet)
            std::fprintf(stderr,
                         "torvenil: %s: QEMU can only append to a VMDK image of compressed grains "
                         "(streamOptimized): the drive is read-only\n",
                         path.c_str());
    }
    if (std::strncmp(container.format, "qcow", 4) == 0) {
        if (std::string loop = backingLoop(file, path); !loop.empty()) {
            ::close(fd);
            problem = path + ": the backing files of the " + container.name +
                      " lead back to one another: " + loop;
            return nullptr;
        }
    }
    // A read-only drive needs no snapshot: nothing it does can change the image.
    bool snapshot = takeBack.snapshot && !wanted;
    if (snapshot && readOnly) {
        ::close(fd);
        problem = path +
                  ": --snapshot needs an image file that may be written"
                  " (add :ro to open it read-only, without a snapshot)";
        return nullptr;
    }
    if (snapshot && std::strcmp(container.format, "qcow2") != 0) {
        ::close(fd);
        problem = path + ": --snapshot takes only qcow2 images, not a " + container.name +
                  " (use --overlay for it)";
        return nullptr;
    }
    // QEMU takes its own locks on the image when it opens it; ours would
    // stand in its way, so a served image keeps only the flock. Under
    // --snapshot QEMU's locks of another program are looked for here too:
    // an image in use is refused before qemu-img is let near it.
    bool raw = std::strcmp(container.format, "raw") == 0;
    bool locked = raw ? lockImage(fd, readOnly)
                      : flock(fd, LOCK_EX | LOCK_NB) == 0 && (!snapshot || noOtherLock(fd));
    if (!locked) {
        ::close(fd);
        problem = path + ": " + kInUse;
        return nullptr;
    }
    std::shared_ptr<ImageFile> image(new ImageFile(fd, readOnly));
    image->path_ = path;
    image->overlay_ = takeBack.overlay;
    image->forcedReadOnly_ = readOnly && !wanted;
    image->format_ = container.format;
    image->containerName_ = container.name;
    // Before the server opens the image: qemu-img cannot change one that
    // a server holds.
    if (snapshot && !takeBack.dryRun) {
        std::string why;
        if (!takeSnapshot(path, image->snapshot_, why)) {
            problem =
                path + ": " + (why == kInUse ? why : "cannot take a snapshot of the image: " + why);
            return nullptr;
        }
        imageRoom().notes.push_back("torvenil: " + path + ": snapshot " + image->snapshot_ +
                                    " taken; to take the session back: qemu-img snapshot -a " +
                                    image->snapshot_ + " " + shellWord(path));
    }
    // The host file itself, read in place, or a server's disk.
    std::shared_ptr<Disk> disk;
    if (raw) {
        disk = std::make_shared<RawDisk>(fd, container.rawBytes, static_cast<uint64_t>(st.st_size),
                                         readOnly);
    } else {
        std::unique_ptr<NbdLink> link = NbdLink::start(file, container.format, readOnly, problem);
        if (!link) {
            problem = path + ": a " + container.name + ": " + problem;
            if (problem.find(kInUse) != std::string::npos) problem = path + ": " + kInUse;
            if (!image->snapshot_.empty()) imageRoom().notes.pop_back();
            return nullptr;
        }
        disk = std::make_shared<ServedDisk>(std::move(link), fd, readOnly);
    }
    disk = std::make_shared<CachedReads>(std::move(disk));
    image->disk_ = std::make_shared<FaultDisk>(std::move(disk));
    imageRoom().openImages[key] = image;
    return image;
}

}  // namespace platform::image
