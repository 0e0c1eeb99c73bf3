#include "platform/host/HostVolume.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/base/Attributes.h"
#include "platform/base/DosErrors.h"
#include "platform/base/HostErrors.h"
#include "platform/host/Attributes.h"
#include "platform/host/DirectoryReading.h"
#include "platform/host/HostTimes.h"
#include "platform/names/CodePage.h"
#include "platform/names/LongNames.h"
#include "platform/names/ShortNames.h"

namespace platform::host {

using seams::FileStep;

namespace {

// What a file made from an identity gets at its close.
struct Finish {
    struct timespec time {};
    bool setAttr = false;  // store attr as user.DOSATTRIB
    uint8_t attr = 0;
    int mode = -1;  // permission bits to set, -1: keep
};

// An open host file; reads and writes go straight to the descriptor (the
// file services buffer above this).
class HostFile final : public VolumeFile {
  public:
    explicit HostFile(Fd fd) : fd_(std::move(fd)) {}
    int read(void* buffer, size_t count, size_t& got) override;
    int write(const void* buffer, size_t count, size_t& put) override;
    int close() override;
    bool worthOverlapping() const override { return true; }
    void finishWith(const Finish& finish) { finish_ = finish; }

  private:
    // Applies finish_: the attribute first (a file without the owner's write
    // bit takes no user attribute), the permissions, the time last.
    int applyFinish();

    Fd fd_;
    std::optional<Finish> finish_;
};

int HostFile::read(void* buffer, size_t count, size_t& got) {
    got = 0;
    while (got < count) {
        ssize_t n = ::read(fd_.get(), static_cast<char*>(buffer) + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return dosErrorFor(errno, FileStep::read);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return 0;
}

int HostFile::write(const void* buffer, size_t count, size_t& put) {
    put = 0;
    while (put < count) {
        ssize_t n = ::write(fd_.get(), static_cast<const char*>(buffer) + put, count - put);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return dosErrorFor(errno, FileStep::write);
        if (n == 0) return kErrDiskWrite;
        put += static_cast<size_t>(n);
    }
    return 0;
}

int HostFile::applyFinish() {
    if (finish_->setAttr) {
        if (int rc = writeDosAttrib(fd_.get(), finish_->attr)) {
            return dosErrorFor(rc, FileStep::close);
        }
    }
    if (finish_->mode >= 0 && ::fchmod(fd_.get(), static_cast<mode_t>(finish_->mode)) != 0) {
        return dosErrorFor(errno, FileStep::close);
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, finish_->time};
    if (::futimens(fd_.get(), times) != 0) return dosErrorFor(errno, FileStep::close);
    return 0;
}

int HostFile::close() {
    if (!fd_.valid()) return kErrFileNotOpen;
    int finished = finish_ ? applyFinish() : 0;
    finish_.reset();
    if (finished != 0) {
        ::close(fd_.release());
        return finished;
    }
    int rc = ::close(fd_.release());
    return rc == 0 || errno == EINTR ? 0 : dosErrorFor(errno, FileStep::close);
}

int pathError(int hostErrno) {
    switch (hostErrno) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:  // a symbolic link is never followed: nothing is there
            return kErrPathNotFound;
        default:
            // A directory that is there but could not be read (EIO, ENOMEM,
            // no handle left, no permission) is no missing path.
            return dosErrorFor(hostErrno, FileStep::open);
    }
}

// A host file's detail in its FileIdentity: "host" and the exact time of
// the last write, the permission bits and whether user.DOSATTRIB was there.
struct HostDetail {
    struct timespec time {};
    int mode = 0;
    bool dosAttrib = false;
};

std::string writeDetail(const HostDetail& d) {
    char text[80];
    std::snprintf(text, sizeof text, "host %lld %ld %o %d", static_cast<long long>(d.time.tv_sec),
                  static_cast<long>(d.time.tv_nsec), static_cast<unsigned>(d.mode),
                  d.dosAttrib ? 1 : 0);
    return text;
}

bool readDetail(const std::string& text, HostDetail& d) {
    long long seconds = 0;
    long nanos = 0;
    unsigned mode = 0;
    int dosAttrib = 0;
    if (std::sscanf(text.c_str(), "host %lld %ld %o %d", &seconds, &nanos, &mode, &dosAttrib) != 4)
        return false;
    d.time = {static_cast<time_t>(seconds), nanos};
    d.mode = static_cast<int>(mode & 07777);
    d.dosAttrib = dosAttrib != 0;
    return true;
}

// What a file made from identity gets at its close on a host directory.
Finish finishFor(const FileIdentity& identity, Takes takes) {
    Finish finish;
    HostDetail detail;
    bool exact = readDetail(identity.detail, detail);
    finish.time = exact ? detail.time : hostTimeOf(identity.time);
    if (takes == Takes::everything) {
        if (exact) finish.mode = detail.mode;
        // Without user.DOSATTRIB the byte followed the permissions, which
        // come back themselves; an image file's byte needs the attribute
        // unless it is what a plain file shows anyway.
        finish.setAttr = exact ? detail.dosAttrib : identity.attr != kAttrArchive;
        finish.attr = identity.attr;
    }
    return finish;
}

// True when a and b differ at most in the case of ASCII letters: how a host
// name that is no UTF-8 text compares with the others.
bool sameBytesButCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        bool ascii =
            static_cast<unsigned char>(a[i]) < 0x80 && static_cast<unsigned char>(b[i]) < 0x80;
        if (ascii ? names::dosUpper(a[i]) != names::dosUpper(b[i]) : a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// True when some entry of dirFd goes by name, case aside, as host name or
// as 8.3 name. A name that is no UTF-8 text (a host may hold one, and gave
// it to the file that is to come back) is compared byte by byte.
bool nameTaken(int dirFd, const std::string& name) {
    std::u16string wanted;
    bool unicode = names::toUtf16(name, wanted);
    Fd readable(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<HostName> names;
    if (!readable.valid() || readNames(readable.get(), names, nullptr) != 0) return true;
    for (const HostName& entry : names) {
        if (!unicode) {
            if (sameBytesButCase(entry.hostName, name) || sameBytesButCase(entry.shortName, name))
                return true;
            continue;
        }
        std::u16string host, alias;
        if (names::toUtf16(entry.hostName, host) && names::sameName(host, wanted)) return true;
        if (names::toUtf16(entry.shortName, alias) && names::sameName(alias, wanted)) return true;
    }
    // Names a listing does not show (links, devices) still hold their place.
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// True when dirFd read with hostName in it would give that entry the 8.3
// name shortName and every entry there now the 8.3 name it has now: a file
// comes back exactly as it was beside a twin that differs only in case, or
// under a host name that is no UTF-8 text, and no other file is renamed.
bool comesBackAsItWas(int dirFd, const std::string& hostName, const std::string& shortName) {
    Fd readable(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<HostName> names;
    if (!readable.valid() || readNames(readable.get(), names, nullptr) != 0) return false;
    std::vector<std::string> hosts;
    hosts.reserve(names.size() + 1);
    for (const HostName& entry : names) {
        if (entry.hostName == hostName) return false;
        hosts.push_back(entry.hostName);
    }
    hosts.push_back(hostName);
    std::vector<std::string> after = names::shortNamesFor(hosts);
    if (after.back() != shortName) return false;
    for (size_t i = 0; i < names.size(); ++i) {
        if (after[i] != names[i].shortName) return false;
    }
    // A name no listing shows (a link, a device) still holds its place.
    struct stat st {};
    return ::fstatat(dirFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
}

VolumeEntry dotEntry(const char* name, const struct stat& st) {
    VolumeEntry e;
    e.name = name;
    e.attr = static_cast<uint8_t>(kAttrDirectory | ((st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly));
    e.time = dosTimeOf(st.st_mtim);
    return e;
}

// listPicked's answer when the directory changed under it.
constexpr int kListWhole = -1;

// The long name a listing shows for entry i of names: its host name in code
// page 437 where that is exact and not the 8.3 name itself.
void nameLong(const DirNames& names, size_t i, VolumeEntry& e) {
    bool lossless = true;
    std::string dosForm = names::fromUtf8(names.hostName(i), '_', lossless);
    if (lossless && dosForm != e.name) e.longName = std::move(dosForm);
}

}  // namespace

std::string HostVolume::diskIdentity() const {
    struct stat st {};
    if (::fstat(root_.get(), &st) != 0) return {};
    return "host folder on device " + std::to_string(major(st.st_dev)) + ":" +
           std::to_string(minor(st.st_dev)) + ", inode " + std::to_string(st.st_ino);
}

HostVolume::HostVolume(Fd root, std::string hostRoot)
    : root_(std::move(root)),
      hostRoot_(std::move(hostRoot)),
      readAhead_([this](const PathParts& dir, NameCache& names,
                        Snapshot& out) { listInto(dir, names, out); },
                 &names_) {}

int HostVolume::openComponent(int parent, const std::string& dosName, int flags, NameCache& names,
                              Fd& out) {
    // A current table answers first, without a failed call for a name that
    // is not the host name as written; else a name that owns itself, one
    // call when it is the host name. A symbolic link is in no table and
    // fails O_NOFOLLOW, so it is never found.
    HostName entry;
    int found = ENOENT;
    if (names.lookupInTable(parent, dosName, entry, found) && found != 0) return pathError(found);
    if (found == 0 && !entry.isDirectory) return kErrPathNotFound;
    if (found == 0) {
        out = Fd(::openat(parent, entry.hostName.c_str(), flags));
    } else if (ownsItsName(dosName)) {
        out = Fd(::openat(parent, dosName.c_str(), flags));
    }
    if (out.valid()) return 0;
    if (int err = names.lookup(parent, dosName, entry)) return pathError(err);
    if (!entry.isDirectory) return kErrPathNotFound;
    out = Fd(::openat(parent, entry.hostName.c_str(), flags));
    return out.valid() ? 0 : pathError(errno);
}

int HostVolume::openDirectory(const PathParts& path, size_t depth, OpenDir& out, bool forReading,
                              NameCache& names) const {
    const int pathFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int readFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    out = OpenDir{};
    out.generation = walkGeneration();
    if (depth == 0) {
        out.owned = Fd(::openat(root_.get(), ".", forReading ? readFlags : pathFlags));
        return out.owned.valid() ? 0 : pathError(errno);
    }
    // While a walk runs, the folder is opened from its parent's handle when
    // this thread keeps it (else from the nearest kept folder above it, or the
    // root), and the folders passed through are kept for their siblings. A
    // folder opened for reading is opened anew; one only passed through (the
    // folder of a file) may be a kept one itself.
    if (!forReading) {
        if ((out.held = names.handles.find(path, depth))) return 0;
    }
    size_t from = depth - 1;
    std::shared_ptr<const Fd> parent;
    while (from > 0 && !(parent = names.handles.find(path, from))) --from;
    for (size_t i = from; i < depth; ++i) {
        bool last = i + 1 == depth;
        Fd next;
        int at = parent ? parent->get() : root_.get();
        if (int rc = openComponent(at, path[i], last && forReading ? readFlags : pathFlags, names,
                                   next)) {
            return rc;
        }
        if (last && forReading) {
            out.owned = std::move(next);
            return 0;
        }
        parent = std::make_shared<const Fd>(std::move(next));
        names.handles.keep(path, i + 1, parent, out.generation);
    }
    out.held = std::move(parent);
    return 0;
}

int HostVolume::findEntry(int dirFd, const std::string& dosName, HostName& found, struct stat& st,
                          bool* fromTable) {
    int rc = names_.lookup(dirFd, dosName, found, fromTable);
    if (rc != 0) return rc;
    if (::fstatat(dirFd, found.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return ENOENT;
    return 0;
}

void HostVolume::listInto(const PathParts& dir, NameCache& names, Snapshot& out) const {
    OpenDir d;
    if ((out.error = openDirectory(dir, dir.size(), d, true, names)) != 0) return;
    // The directory's status before its entries: the table this listing
    // replaces goes first, so that a wide folder is not held twice.
    out.statted = ::fstat(d.get(), &out.dirStat) == 0;
    if (out.statted) names.forget(out.dirStat);
    if (!dir.empty()) {
        struct stat parentStat = out.dirStat;
        // A walk that reads less than everything reads nothing of "..".
        if (out.reads == SearchReads::everything) {
            ::fstatat(d.get(), "..", &parentStat, AT_SYMLINK_NOFOLLOW);
        }
        for (const VolumeEntry& e : {dotEntry(".", out.dirStat), dotEntry("..", parentStat)}) {
            if (out.keep == nullptr || (*out.keep)(e)) out.entries.push_back(e);
        }
    }
    size_t firstEntry = out.entries.size();
    int rc = out.byName != nullptr ? listPicked(d.get(), out) : kListWhole;
    if (rc == kListWhole) {
        out.names = DirNames{};
        out.entries.resize(firstEntry);
        rc = listWhole(d.get(), out);
    }
    if (rc != 0) {
        out.error = pathError(rc);
        out.entries.clear();
        return;
    }
    std::sort(out.entries.begin() + static_cast<std::ptrdiff_t>(firstEntry), out.entries.end(),
              [](const VolumeEntry& a, const VolumeEntry& b) { return a.name < b.name; });
    bool holdsFolders = false;
    for (size_t i = 0; i < out.names.size() && !holdsFolders; ++i) {
        holdsFolders = out.names.isDirectory(i);
    }
    // A walk opens the folders of this one next: from its handle, kept.
    if (holdsFolders && !dir.empty()) {
        names.handles.keep(dir, dir.size(), std::make_shared<const Fd>(std::move(d.owned)),
                           d.generation);
    }
    // Only a walk asks less than everything, and it changes nothing in the
    // folders it lists: the names of one without folders would only be kept
    // to be dropped later by the walk's own thread. They go here, on the
    // thread that made them.
    if (out.reads != SearchReads::everything && !holdsFolders) {
        out.names = DirNames{};
        out.namesKept = false;
    }
}

int HostVolume::listWhole(int dirFd, Snapshot& out) {
    // The entries are made in place, their status filled as it is read:
    // a wide folder's listing is held once.
    size_t firstEntry = out.entries.size();
    if (int rc = readNames(dirFd, out.names, &out.entries, out.reads)) return rc;
    for (size_t i = 0; i < out.names.size(); ++i) {
        VolumeEntry& e = out.entries[firstEntry + i];
        e.name = out.names.shortName(i);
        if (out.longNames) nameLong(out.names, i, e);
    }
    if (out.keep != nullptr) {
        auto kept = std::remove_if(out.entries.begin() + static_cast<std::ptrdiff_t>(firstEntry),
                                   out.entries.end(),
                                   [&](const VolumeEntry& e) { return !(*out.keep)(e); });
        out.entries.erase(kept, out.entries.end());
    }
    return 0;
}

int HostVolume::listPicked(int dirFd, Snapshot& out) {
    if (int rc = readNames(dirFd, out.names, nullptr)) return rc;
    // The entries are named from the names alone; only those byName admits
    // take the calls a whole listing makes for them, and give what it gives.
    bool attributes = out.reads == SearchReads::everything;
    if (attributes) out.names.prepareListed(out.names.size());
    std::string hostName;
    for (size_t i = 0; i < out.names.size(); ++i) {
        VolumeEntry e;
        e.attr = kAttrArchive;
        e.name = out.names.shortName(i);
        if (out.longNames) nameLong(out.names, i, e);
        if (!(*out.byName)(e)) continue;
        bool isDirectory = out.names.isDirectory(i);
        if (isDirectory || out.reads != SearchReads::namesAndKinds) {
            hostName.assign(out.names.hostName(i));
            struct stat st {};
            // Gone or changed in kind since the names were read: the 8.3
            // names of the others may depend on it.
            if (::fstatat(dirFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ||
                S_ISDIR(st.st_mode) != isDirectory) {
                return kListWhole;
            }
            e.time = dosTimeOf(st.st_mtim);
            e.size = isDirectory ? 0 : static_cast<int64_t>(st.st_size);
            if (isDirectory || attributes) {
                e.attr = attributeOf(dirFd, hostName.c_str(), st.st_mode);
                if (!isDirectory) out.names.setListed(i, changeTimeOf(st), e.attr);
            }
        }
        if (out.keep == nullptr || (*out.keep)(e)) out.entries.push_back(std::move(e));
    }
    return 0;
}

int HostVolume::list(const ListRequest& request, std::vector<VolumeEntry>& out) {
    const PathParts& dir = request.dir;
    FolderKey* key = request.key;
    bool longNames = request.readsLongNames;
    const EntryFilter* keep = request.keep != nullptr && *request.keep ? request.keep : nullptr;
    const EntryFilter* byName =
        request.byName != nullptr && *request.byName ? request.byName : nullptr;
    out.clear();
    if (key != nullptr) *key = FolderKey{};
    SearchReads reads = request.reads;
    Snapshot listing;
    bool taken = readAhead_.take(dir, listing, reads) && (listing.longNames || !longNames);
    if (taken && keep != nullptr) {
        std::erase_if(listing.entries, [keep](const VolumeEntry& e) { return !(*keep)(e); });
    }
    if (!taken) {
        listing = Snapshot{};
        listing.reads = reads;
        listing.longNames = longNames;
        listing.keep = keep;
        listing.byName = byName;
        listInto(dir, names_, listing);
    }
    if (listing.error != 0) return listing.error;
    if (key != nullptr && listing.statted) {
        *key = FolderKey{static_cast<uint64_t>(listing.dirStat.st_dev),
                         static_cast<uint64_t>(listing.dirStat.st_ino), true, true};
    }
    // The walk resolves this directory's subdirectories next: keep its names.
    if (listing.statted && listing.namesKept) {
        names_.store(listing.dirStat, std::move(listing.names));
    }
    out = std::move(listing.entries);
    return 0;
}

int HostVolume::openExisting(int dirFd, const HostName& entry, int flags,
                             std::unique_ptr<VolumeFile>& out) {
    FileStep kind = (flags & O_ACCMODE) == O_RDONLY ? FileStep::open : FileStep::create;
    Fd fd(::openat(dirFd, entry.hostName.c_str(),
                   flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return dosErrorFor(errno, kind);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return dosErrorFor(errno, kind);
    if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
    if (!S_ISREG(st.st_mode)) return kErrFileNotFound;
    ::fcntl(fd.get(), F_SETFL, flags & O_APPEND);
    // Files are read front to back: let the host read ahead generously.
    if (kind == FileStep::open) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    out = std::make_unique<HostFile>(std::move(fd));
    return 0;
}

int HostVolume::createNew(int dirFd, const std::string& dosName, std::unique_ptr<VolumeFile>& out) {
    std::string hostName = names::toUtf8(dosName);
    NameCache::Change change = names_.beginChange(dirFd);
    Fd fd(::openat(dirFd, hostName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0666));
    int err = errno;
    names_.endChange(change, hostName, true, false, fd.valid());
    if (!fd.valid()) return dosErrorFor(err, FileStep::create);
    out = std::make_unique<HostFile>(std::move(fd));
    return 0;
}

int HostVolume::open(const PathParts& path, OpenMode mode, std::unique_ptr<VolumeFile>& out) {
    out.reset();
    if (path.empty()) return kErrFileNotFound;
    OpenDir dir;
    if (int err = openDirectory(path, path.size() - 1, dir, false, names_)) return err;
    std::string name = path.back();
    HostName entry;
    struct stat st {};
    int rc = findEntry(dir.get(), name, entry, st);
    if (rc == ENOENT && mode == OpenMode::create) {
        name = newFileName(path.back());
        if (name.empty()) return kErrPathNotFound;
        rc = findEntry(dir.get(), name, entry, st);
        if (rc == ENOENT) return createNew(dir.get(), name, out);
    }
    if (rc != 0) return rc == ENOENT ? kErrFileNotFound : dosErrorFor(rc, FileStep::open);
    if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
    if (mode != OpenMode::read && (attributeOf(dir.get(), entry.hostName, st) & kAttrReadOnly)) {
        return kErrAccessDenied;
    }
    int flags = mode == OpenMode::read     ? O_RDONLY
                : mode == OpenMode::create ? O_WRONLY | O_TRUNC
                                           : O_WRONLY | O_APPEND;
    return openExisting(dir.get(), entry, flags, out);
}

int HostVolume::identify(const PathParts& path, FileIdentity& out) {
    if (path.empty()) return kErrFileNotFound;
    OpenDir dir;
    if (int err = openDirectory(path, path.size() - 1, dir, false, names_)) return err;
    HostName entry;
    struct stat st {};
    int rc = findEntry(dir.get(), path.back(), entry, st);
    if (rc != 0) return rc == ENOENT ? kErrFileNotFound : dosErrorFor(rc, FileStep::open);
    if (S_ISDIR(st.st_mode)) return kErrFileNotFound;
    // A lookup by the name as written leaves the 8.3 name out.
    if (entry.shortName.empty()) {
        if (!shortNameIn(dir.get(), entry.hostName, entry.shortName)) return kErrPathNotFound;
        if (entry.shortName.empty()) return kErrFileNotFound;
    }
    out.shortName = entry.shortName;
    out.longName = entry.hostName == entry.shortName ? std::string() : entry.hostName;
    out.attr = attributeOf(dir.get(), entry.hostName, st);
    out.time = dosTimeOf(st.st_mtim);
    out.detail = writeDetail({st.st_mtim, static_cast<int>(st.st_mode & 07777),
                              hasDosAttrib(dir.get(), entry.hostName)});
    return 0;
}

bool HostVolume::shortNameIn(int dirFd, const std::string& hostName, std::string& shortName) {
    shortName.clear();
    Fd readable(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<HostName> names;
    if (!readable.valid() || readNames(readable.get(), names, nullptr) != 0) return false;
    for (const HostName& entry : names) {
        if (entry.hostName == hostName) {
            shortName = entry.shortName;
            break;
        }
    }
    return true;
}

bool HostVolume::longNameFree(const PathParts& path, const std::string& longName) {
    if (path.empty() || !isPlainName(longName)) return false;
    OpenDir dir;
    if (openDirectory(path, path.size() - 1, dir, false, names_) != 0) return false;
    return !nameTaken(dir.get(), longName);
}

int HostVolume::createAs(const PathParts& path, const FileIdentity& identity, Takes takes,
                         std::unique_ptr<VolumeFile>& out, std::string& madeName) {
    out.reset();
    madeName.clear();
    if (path.empty()) return kErrFileNotFound;
    OpenDir dir;
    if (int err = openDirectory(path, path.size() - 1, dir, false, names_)) return err;
    HostName existing;
    struct stat st {};
    int rc = findEntry(dir.get(), path.back(), existing, st);
    if (rc != 0 && rc != ENOENT) return dosErrorFor(rc, FileStep::create);
    bool shortTaken = rc == 0;
    const std::string& longName = identity.longName;
    std::string hostName;
    if (takes == Takes::everything && isPlainName(longName) &&
        (!nameTaken(dir.get(), longName) ||
         comesBackAsItWas(dir.get(), longName, identity.shortName))) {
        // The host gives the long name its 8.3 name, so it comes back beside
        // a file that took the old one meanwhile.
        Fd fd(::openat(dir.get(), longName.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        noteHostChange();
        if (!fd.valid()) return dosErrorFor(errno, FileStep::create);
        out = std::make_unique<HostFile>(std::move(fd));
        hostName = longName;
    } else if (takes == Takes::everything && shortTaken) {
        return kErrAccessDenied;  // never over another file
    } else {
        if (int err = open(path, OpenMode::create, out)) return err;
        hostName = shortTaken ? existing.hostName : names::toUtf8(newFileName(path.back()));
    }
    shortNameIn(dir.get(), hostName, madeName);  // unreadable: no name to give
    static_cast<HostFile&>(*out).finishWith(finishFor(identity, takes));
    return 0;
}

namespace {

// Removals between two checks of their folder's own status.
constexpr size_t kRemovalBatch = 64;

}  // namespace

int HostVolume::findForRemoval(const PathParts& path, int dirFd, bool lent, HostName& found,
                               struct stat& st, bool& fromTable) {
    const std::string& name = path.back();
    RemovalBatch& batch = removals_;
    bool sameFolder = lent && batch.left > 0 && batch.dirFd == dirFd &&
                      batch.changes == hostChanges() &&
                      std::equal(path.begin(), path.end() - 1, batch.dir.begin(), batch.dir.end());
    if (sameFolder) {
        --batch.left;
        int rc = ENOENT;
        // Only a file exactly as its listing left it goes without a fresh
        // look at the folder: the table then still names it.
        if (names_.lookupInTable(dirFd, batch.dirStat, false, name, found, rc, fromTable) &&
            rc == 0 && fromTable && found.listed &&
            ::fstatat(dirFd, found.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && changeTimeOf(st) == found.listedChange) {
            return 0;
        }
    }
    batch = RemovalBatch{};
    fromTable = false;
    if (lent && ::fstat(dirFd, &batch.dirStat) == 0) {
        int rc = ENOENT;
        if (names_.lookupInTable(dirFd, batch.dirStat, true, name, found, rc, fromTable) &&
            fromTable) {
            batch.dir.assign(path.begin(), path.end() - 1);
            batch.dirFd = dirFd;
            batch.left = kRemovalBatch;
            if (rc != 0) return rc;
            if (::fstatat(dirFd, found.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                return errno;
            }
            return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? 0 : ENOENT;
        }
        fromTable = false;
    }
    return findEntry(dirFd, name, found, st, &fromTable);
}

int HostVolume::remove(const PathParts& path) {
    if (path.empty()) return kErrFileNotFound;
    OpenDir opened;
    if (int err = openDirectory(path, path.size() - 1, opened, false, names_)) return err;
    int dir = opened.get();
    HostName entry;
    struct stat st {};
    bool fromTable = false;
    int rc = findForRemoval(path, dir, opened.held != nullptr, entry, st, fromTable);
    if (rc != 0) {
        removals_ = RemovalBatch{};
        return rc == ENOENT ? kErrFileNotFound : dosErrorFor(rc, FileStep::erase);
    }
    if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
    // The file's status has not changed since a listing read its byte: its
    // permissions and extended attributes are as they were.
    bool unchanged = entry.listed && changeTimeOf(st) == entry.listedChange;
    uint8_t attr = unchanged ? entry.listedAttr : attributeOf(dir, entry.hostName, st);
    if (attr & kAttrReadOnly) {
        removals_ = RemovalBatch{};
        return kErrAccessDenied;
    }
    NameCache::Change change = names_.beginChange(dir, fromTable, &entry);
    rc = ::unlinkat(dir, entry.hostName.c_str(), 0);
    int err = errno;
    names_.endChange(change, entry.hostName, false, false, rc == 0);
    if (rc != 0) removals_ = RemovalBatch{};
    // What the batch trusts is this program's own change and no other.
    removals_.changes = hostChanges();
    return rc == 0 ? 0 : dosErrorFor(err, FileStep::erase);
}

int HostVolume::sync(const PathParts& path) {
    if (path.empty()) return kErrFileNotFound;
    OpenDir dir;
    if (int err = openDirectory(path, path.size() - 1, dir, true, names_)) return err;
    HostName entry;
    struct stat st {};
    int rc = findEntry(dir.get(), path.back(), entry, st);
    if (rc != 0) return rc == ENOENT ? kErrFileNotFound : dosErrorFor(rc, FileStep::sync);
    if (!S_ISREG(st.st_mode)) return kErrFileNotFound;
    Fd fd(::openat(dir.get(), entry.hostName.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return dosErrorFor(errno, FileStep::sync);
    // A file system that keeps nothing to flush says so with EINVAL or EROFS.
    auto flushed = [](int fdToSync) {
        return ::fsync(fdToSync) == 0 || errno == EINVAL || errno == EROFS;
    };
    if (!flushed(fd.get()) || !flushed(dir.get())) return dosErrorFor(errno, FileStep::sync);
    return 0;
}

int HostVolume::rename(const PathParts& from, const PathParts& to) {
    return move(from, to, false);
}

int HostVolume::replace(const PathParts& from, const PathParts& to) {
    return move(from, to, true);
}

int HostVolume::move(const PathParts& from, const PathParts& to, bool replacing) {
    if (from.empty() || to.empty()) return kErrFileNotFound;
    OpenDir fromDir, toDir;
    if (int err = openDirectory(from, from.size() - 1, fromDir, false, names_)) return err;
    HostName entry;
    struct stat st {};
    int rc = findEntry(fromDir.get(), from.back(), entry, st);
    if (rc != 0) return rc == ENOENT ? kErrFileNotFound : dosErrorFor(rc, FileStep::rename);
    if (replacing && S_ISDIR(st.st_mode)) return kErrAccessDenied;
    if (int err = openDirectory(to, to.size() - 1, toDir, false, names_)) return err;
    std::string newName = newFileName(to.back());
    if (newName.empty()) return kErrAccessDenied;
    std::string hostName = names::toUtf8(newName);
    HostName existing;
    struct stat existingStat {};
    if (findEntry(toDir.get(), to.back(), existing, existingStat) == 0 ||
        findEntry(toDir.get(), newName, existing, existingStat) == 0) {
        // DOS never renames over an existing entry. A replacement takes the
        // place of a file that DOS could delete, and keeps its host name.
        if (!replacing || S_ISDIR(existingStat.st_mode)) return kErrAccessDenied;
        if (attributeOf(toDir.get(), existing.hostName, existingStat) & kAttrReadOnly)
            return kErrAccessDenied;
        hostName = existing.hostName;
    }
    NameCache::Change leaving = names_.beginChange(fromDir.get());
    NameCache::Change arriving = names_.beginChange(toDir.get());
    if (replacing) {
        // One rename(2): to holds its old file or the new one, whenever the
        // program stops.
        rc = ::renameat(fromDir.get(), entry.hostName.c_str(), toDir.get(), hostName.c_str());
    } else {
        rc = ::renameat2(fromDir.get(), entry.hostName.c_str(), toDir.get(), hostName.c_str(),
                         RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            rc = ::renameat(fromDir.get(), entry.hostName.c_str(), toDir.get(), hostName.c_str());
        }
    }
    int err = errno;
    if (entry.isDirectory) noteFolderMoved();
    names_.endChange(leaving, entry.hostName, false, entry.isDirectory, rc == 0);
    names_.endChange(arriving, hostName, true, entry.isDirectory, rc == 0);
    return rc == 0 ? 0 : dosErrorFor(err, FileStep::rename);
}

std::unique_ptr<HostVolume> openHostVolume(const std::string& hostPath, std::string& problem) {
    Fd root(::open(hostPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        struct stat st {};
        bool exists = ::stat(hostPath.c_str(), &st) == 0;
        problem = hostPath + (exists ? ": not a directory" : ": no such directory");
        return nullptr;
    }
    char resolved[PATH_MAX];
    std::string canonical = ::realpath(hostPath.c_str(), resolved) ? resolved : hostPath;
    return std::make_unique<HostVolume>(std::move(root), canonical);
}

std::string newFileName(const std::string& given) {
    // "NAME." is NAME with an empty extension, as on DOS.
    std::string dosName = given;
    if (dosName.size() > 1 && dosName.back() == '.' && dosName.find('.') == dosName.size() - 1) {
        dosName.pop_back();
    }
    size_t dot = dosName.find('.');
    std::string base = dosName.substr(0, std::min<size_t>(dot, 8));
    std::string name = base;
    if (dot != std::string::npos) {
        std::string ext = dosName.substr(dot + 1);
        if (ext.empty()) return {};
        if (ext.find('.') != std::string::npos) return {};
        name += "." + ext.substr(0, 3);
    }
    if (names::hasWildcards(name) || !names::isShortName(name)) return {};
    return name;
}

}  // namespace platform::host
