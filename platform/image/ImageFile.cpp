#include "platform/image/ImageFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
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

#include "platform/DosErrors.h"
#include "platform/Faults.h"
#include "platform/LittleEndian.h"
#include "platform/image/Container.h"
#include "platform/image/NbdLink.h"
#include "platform/image/QemuImg.h"

namespace platform::image {
namespace {

// Several drives may sit on one image (one partition each). They must share
// one open file description: a second description's lock would conflict with
// the first, and two caches of one FAT would disagree.
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<ImageFile>> openImages;

// Writes at consecutive offsets (the clusters of a file being written) go to
// the server as one request of up to this many bytes: one round trip per
// cluster would cost more than the copy.
constexpr size_t kGatherBytes = size_t{1024} * 1024;
// The read-ahead windows of a served image: one round trip brings this
// much, and the FAT, the directory being read and the file being copied each
// keep a window of their own.
constexpr size_t kServedWindowBytes = size_t{64} * 1024;
constexpr size_t kServedWindows = 8;
// How much of a raw disk is mapped at a time. A directory's clusters lie
// among its files' clusters, so a window that is read in copies every byte
// between them; a mapped one costs a page table entry per page touched, and
// its size bounds the pages that count as the program's memory.
constexpr size_t kMappedBytes = size_t{1024} * 1024;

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

// The lines for stderr that ImageFile::takeNotes hands out.
std::vector<std::string> notes;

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

ImageFile::ImageFile(int fd, bool readOnly, uint64_t size)
    : fd_(fd), readOnly_(readOnly), size_(size) {}

// No fsync at each step: the write order protects against the program
// failing or being killed, where the kernel still holds every write made; a
// barrier against power loss would cost a disk flush per step. Only sync,
// before a copy outside the image goes, forces the image onto the disk.
ImageFile::~ImageFile() {
    barrier();
    unmapWindow();
    link_.reset();  // the server has let go of the image before our flock goes
    closeTakeBack();
    ::close(fd_);
    if (originalFd_ >= 0) ::close(originalFd_);
}  // drops both locks

void ImageFile::closeTakeBack() {
    if (!snapshot_.empty() && (!wrote_ || !inSession_)) {
        std::string why;
        bool deleted = deleteSnapshot(path_, snapshot_, why);
        if (inSession_ && deleted) {
            notes.push_back("torvenil: " + path_ + ": the session wrote nothing; snapshot " +
                            snapshot_ + " deleted");
        } else if (!deleted) {
            notes.push_back(
                "torvenil: " + path_ + ": snapshot " + snapshot_ + " could not be deleted (" + why +
                "); delete it with: qemu-img snapshot -d " + snapshot_ + " " + shellWord(path_));
        }
    } else if (!snapshot_.empty()) {
        notes.push_back("torvenil: " + path_ + ": to take the session back: qemu-img snapshot -a " +
                        snapshot_ + " " + shellWord(path_));
    }
    if (madeOverlay_ && !inSession_) {
        ::unlink(overlay_.c_str());
    } else if (madeOverlay_) {
        std::string word = shellWord(overlay_);
        notes.push_back("torvenil: " + original_ + " is unchanged; the session's writes are in " +
                        overlay_ + ": keep them with qemu-img commit " + word +
                        ", or drop them with rm " + word);
    }
}

void ImageFile::beginSession() {
    for (auto& [key, weak] : openImages) {
        if (auto image = weak.lock()) image->inSession_ = true;
    }
}

std::vector<std::string> ImageFile::takeNotes() {
    std::vector<std::string> taken;
    taken.swap(notes);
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
    std::erase_if(openImages, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = openImages.find(key); it != openImages.end()) {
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
        if (image) openImages[key] = image;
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
    std::shared_ptr<ImageFile> image(new ImageFile(fd, readOnly, container.rawBytes));
    image->path_ = path;
    image->overlay_ = takeBack.overlay;
    image->fileBytes_ = static_cast<uint64_t>(st.st_size);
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
        notes.push_back("torvenil: " + path + ": snapshot " + image->snapshot_ +
                        " taken; to take the session back: qemu-img snapshot -a " +
                        image->snapshot_ + " " + shellWord(path));
    }
    if (!raw) {
        image->link_ = NbdLink::start(file, container.format, readOnly, problem);
        if (!image->link_) {
            problem = path + ": a " + container.name + ": " + problem;
            if (problem.find(kInUse) != std::string::npos) problem = path + ": " + kInUse;
            if (!image->snapshot_.empty()) notes.pop_back();
            return nullptr;
        }
        image->size_ = image->link_->size();
        image->windowBytes_ = kServedWindowBytes;
        image->windowCount_ = kServedWindows;
    }
    openImages[key] = image;
    return image;
}

int ImageFile::read(uint64_t offset, void* buffer, size_t count) const {
    if (offset > size_ || count > size_ - offset) return kErrDiskRead;
    // Every request to the server is a round trip: small reads (a file's
    // clusters one by one) are served from the window, which writes keep
    // up to date instead of dropping it.
    if (link_ && count <= kReadAheadBytes) return readForward(offset, buffer, count);
    return readDisk(offset, buffer, count);
}

int ImageFile::readDisk(uint64_t offset, void* buffer, size_t count) const {
    if (link_) {
        if (!gathered_.empty() && offset < gatheredAt_ + gathered_.size() &&
            gatheredAt_ < offset + count) {
            if (sendGathered() != 0) return kErrDiskRead;
        }
        return link_->read(offset, buffer, count) == 0 ? 0 : kErrDiskRead;
    }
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

void ImageFile::readAheadLater(uint64_t offset, size_t count) const {
    if (!link_ || count == 0 || offset > size_ || count > size_ - offset) return;
    // Beyond these bounds a directory is read the usual way when its turn
    // comes; the count bounds the gaps a batch may carry besides.
    constexpr size_t kBatchRanges = 64;
    if (notedBytes_ + count > kBatchBytes || noted_.size() >= kBatchRanges) return;
    noted_.push_back({offset, count});
    notedBytes_ += count;
}

bool ImageFile::isNoted(uint64_t offset, size_t count) const {
    return std::any_of(noted_.begin(), noted_.end(), [&](const Range& r) {
        return offset < r.at + r.count && r.at < offset + count;
    });
}

const uint8_t* ImageFile::inBatch(uint64_t offset, size_t count) const {
    auto after = std::upper_bound(batch_.begin(), batch_.end(), offset,
                                  [](uint64_t at, const Span& span) { return at < span.at; });
    if (after == batch_.begin()) return nullptr;
    const Span& span = *(after - 1);
    if (offset - span.at > span.count || count > span.count - (offset - span.at)) return nullptr;
    return batchBytes_.data() + span.from + (offset - span.at);
}

void ImageFile::fetchBatch() const {
    // Ranges that lie close together become one request: a gap this small
    // costs less to carry than a request of its own.
    constexpr uint64_t kJoinGap = uint64_t{32} * 1024;
    std::sort(noted_.begin(), noted_.end(),
              [](const Range& a, const Range& b) { return a.at < b.at; });
    batch_.clear();
    size_t total = 0;
    for (const Range& r : noted_) {
        if (!batch_.empty() && r.at <= batch_.back().at + batch_.back().count + kJoinGap) {
            Span& last = batch_.back();
            uint64_t end = std::max(last.at + last.count, r.at + r.count);
            total += static_cast<size_t>(end - last.at) - last.count;
            last.count = static_cast<size_t>(end - last.at);
            continue;
        }
        batch_.push_back({r.at, static_cast<size_t>(r.count), total});
        total += static_cast<size_t>(r.count);
    }
    noted_.clear();
    notedBytes_ = 0;
    // Writes not yet sent would be missing from the answer, and sending them
    // here would leave their failure to no one: no batch while any wait.
    if (!gathered_.empty()) {
        batch_.clear();
        return;
    }
    // One buffer for the whole batch, kept from batch to batch: it is
    // filled before any byte of it is read, so it is never cleared.
    if (batchBytes_.size() < total) batchBytes_.resize(total);
    std::vector<NbdLink::ReadPiece> pieces;
    pieces.reserve(batch_.size());
    for (const Span& span : batch_)
        pieces.push_back({span.at, batchBytes_.data() + span.from, span.count});
    // A failed batch is simply not there: each read then asks on its own
    // and reports its own error.
    if (link_->readMany(pieces) != 0) batch_.clear();
}

int ImageFile::readForward(uint64_t offset, void* buffer, size_t count) const {
    if (link_ && isNoted(offset, count) && inBatch(offset, count) == nullptr) fetchBatch();
    if (const uint8_t* held = link_ ? inBatch(offset, count) : nullptr) {
        std::copy_n(held, count, static_cast<uint8_t*>(buffer));
        return 0;
    }
    // A read the window cannot hold goes straight to the file.
    if (count > kReadAheadBytes) return readDisk(offset, buffer, count);
    const uint8_t* view = nullptr;
    if (int err = viewForward(offset, count, view); err != 0) return err;
    std::copy_n(view, count, static_cast<uint8_t*>(buffer));
    return 0;
}

void ImageFile::unmapWindow() const {
    if (mapped_ != nullptr) ::munmap(const_cast<uint8_t*>(mapped_), mappedBytes_);
    mapped_ = nullptr;
    mappedBytes_ = 0;
}

// The bounds were checked by the caller. The map is MAP_SHARED, so it shows
// what write has put in the file as soon as pwrite returns. Only a part whose
// pages are all in the host's cache is used, so bytes another program cut off
// in spite of the locks (never in the cache) are read with pread, whose reads
// past the end fail as read errors; one that shortens the image while a part
// is mapped ends the session through the fatal-signal path.
bool ImageFile::viewMapped(uint64_t offset, size_t count, const uint8_t*& view) const {
    if (mapFailed_) return false;
    if (offset >= coldAt_ && offset - coldAt_ < coldBytes_) return false;
    if (mapped_ == nullptr || offset < mappedAt_ || offset - mappedAt_ > mappedBytes_ ||
        count > mappedBytes_ - (offset - mappedAt_)) {
        unmapWindow();
        static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
        uint64_t at = offset - offset % page;
        size_t span = static_cast<size_t>(
            std::min<uint64_t>(std::max<uint64_t>(kMappedBytes, offset + count - at), size_ - at));
        void* map = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(at));
        if (map == MAP_FAILED) {
            // A file system that cannot map: read windows, as a served disk does.
            mapFailed_ = true;
            return false;
        }
        // A part not yet in the host's cache is read in windows instead: the
        // kernel reads ahead of reads that go forward, while a fault on the
        // map waits for the pages around it, one place after another. A few
        // pages across the part tell: asking for each page costs more than
        // the walk saves.
        if (!looksCached(map, span, page)) {
            ::munmap(map, span);
            coldAt_ = at;
            coldBytes_ = span;
            return false;
        }
        // Its page table filled at once, so that prefetch reaches every page
        // (a processor drops a prefetch of a page not yet mapped).
        ::madvise(map, span, MADV_POPULATE_READ);  // a kernel without it: faults instead
        mapped_ = static_cast<const uint8_t*>(map);
        mappedAt_ = at;
        mappedBytes_ = span;
    }
    view = mapped_ + (offset - mappedAt_);
    return true;
}

bool ImageFile::looksCached(void* map, size_t span, uint64_t page) {
    constexpr size_t kSamples = 8;
    size_t pages = static_cast<size_t>((span + page - 1) / page);
    for (size_t i = 0; i <= kSamples; ++i) {
        size_t at = i < kSamples ? pages * i / kSamples : pages - 1;
        unsigned char resident = 0;
        if (::mincore(static_cast<uint8_t*>(map) + at * page, 1, &resident) != 0 ||
            (resident & 1) == 0)
            return false;
    }
    return true;
}

void ImageFile::prefetch(uint64_t offset, size_t count) const {
    if (mapped_ == nullptr || offset < mappedAt_ || offset - mappedAt_ >= mappedBytes_) return;
    size_t from = static_cast<size_t>(offset - mappedAt_);
    size_t to = std::min(mappedBytes_, from + count);
    for (size_t at = from; at < to; at += 64) __builtin_prefetch(mapped_ + at);
}

int ImageFile::viewForward(uint64_t offset, size_t count, const uint8_t*& view) const {
    if (!link_) {
        if (count > kReadAheadBytes || offset > size_ || count > size_ - offset)
            return kErrDiskRead;
        static const uint8_t nothing = 0;
        if (count == 0) {
            view = &nothing;
            return 0;
        }
        if (viewMapped(offset, count, view)) return 0;
    }
    if (link_) {
        if (isNoted(offset, count) && inBatch(offset, count) == nullptr) fetchBatch();
        if (const uint8_t* held = inBatch(offset, count)) {
            view = held;
            return 0;
        }
    }
    Window* pick = nullptr;
    for (Window& w : windows_) {
        if (offset >= w.at && offset - w.at <= w.bytes.size() &&
            count <= w.bytes.size() - (offset - w.at)) {
            pick = &w;
            break;
        }
    }
    if (pick == nullptr) {
        // Bytes past the end of the file are a read error, as for read.
        if (count > kReadAheadBytes || offset > size_ || count > size_ - offset)
            return kErrDiskRead;
        if (windows_.size() < windowCount_) windows_.emplace_back();
        pick = &windows_.front();
        for (Window& w : windows_) {
            if (w.used < pick->used) pick = &w;
        }
        size_t span =
            static_cast<size_t>(std::min<uint64_t>(std::max(windowBytes_, count), size_ - offset));
        pick->bytes.resize(span);
        if (int err = readDisk(offset, pick->bytes.data(), span); err != 0) {
            pick->bytes.clear();
            return err;
        }
        pick->at = offset;
    }
    pick->used = ++windowUses_;
    view = pick->bytes.data() + (offset - pick->at);
    return 0;
}

int ImageFile::write(uint64_t offset, const void* buffer, size_t count) {
    if (!link_) windows_.clear();
    if (readOnly_) return kErrAccessDenied;
    int err = writeDisk(offset, buffer, count);
    if (err != 0) writeFailed_ = true;
    return err;
}

int ImageFile::writeDisk(uint64_t offset, const void* buffer, size_t count) {
    if (faults::countStep(platform::seams::FileStep::diskWrite) != 0) return kErrDiskWrite;
    wrote_ = true;
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (offset > size_ || count > size_ - offset) return kErrDiskWrite;
    // A file another program cut or grew in spite of the locks no longer
    // holds the disk this session knows: a write would put clusters where
    // the volume's own structures are gone, and regrow the file sparse.
    // Looked at before the first write of each step of the write order and
    // every so many writes within one (a copy writes a cluster at a time):
    // a look per write would double the system calls of a copy.
    constexpr int kWritesPerSizeCheck = 256;
    if (!link_ && (sizeUnchecked_ || ++writesSinceCheck_ >= kWritesPerSizeCheck)) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_size) != fileBytes_)
            return kErrDiskWrite;
        sizeUnchecked_ = false;
        writesSinceCheck_ = 0;
    }
    if (link_) {
        // What is held in memory keeps what the image will hold.
        for (Window& w : windows_) {
            if (offset >= w.at + w.bytes.size() || w.at >= offset + count) continue;
            uint64_t from = std::max(offset, w.at);
            uint64_t to = std::min(offset + count, w.at + w.bytes.size());
            std::copy(in + (from - offset), in + (to - offset),
                      w.bytes.begin() + static_cast<long>(from - w.at));
        }
        for (const Span& span : batch_) {
            if (offset >= span.at + span.count || span.at >= offset + count) continue;
            uint64_t from = std::max(offset, span.at);
            uint64_t to = std::min(offset + count, span.at + span.count);
            std::copy(in + (from - offset), in + (to - offset),
                      batchBytes_.begin() + static_cast<long>(span.from + (from - span.at)));
        }
        if (!gathered_.empty() &&
            (offset != gatheredAt_ + gathered_.size() || gathered_.size() + count > kGatherBytes)) {
            if (sendGathered() != 0) return kErrDiskWrite;
        }
        if (gathered_.empty()) gatheredAt_ = offset;
        gathered_.insert(gathered_.end(), in, in + count);
        return 0;
    }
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

int ImageFile::sendGathered() const {
    if (gathered_.empty()) return 0;
    int err = link_->write(gatheredAt_, gathered_.data(), gathered_.size());
    gathered_.clear();
    unflushed_ = true;
    if (err == 0) return 0;
    writeFailed_ = true;
    // The windows hold what was meant to be written; what the image holds
    // is known only to the server now.
    windows_.clear();
    batch_.clear();
    return kErrDiskWrite;
}

int ImageFile::barrier() {
    if (!link_) {
        sizeUnchecked_ = true;
        return 0;
    }
    if (int err = sendGathered(); err != 0) return err;
    if (!unflushed_) return 0;
    unflushed_ = false;
    if (link_->flush() == 0) return 0;
    writeFailed_ = true;
    return kErrDiskWrite;
}

int ImageFile::sync() {
    if (int err = barrier(); err != 0) return err;
    if (readOnly_) return 0;
    // A served image is in the host's cache after the barrier (the server
    // runs without flushes of its own); the file is flushed here, whoever
    // wrote it.
    if (::fdatasync(fd_) == 0 || errno == EINVAL || errno == EROFS) return 0;
    writeFailed_ = true;  // what the cache held may not all be on the disk
    return kErrDiskWrite;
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
    if (offset + count > countedFrom_) ++writesAsked_;
    if (readOnly_) return kErrAccessDenied;
    if (offset > length_ || count > length_ - offset) return kErrDiskWrite;
    return file_->write(base_ + offset, buffer, count);
}

}  // namespace platform::image
