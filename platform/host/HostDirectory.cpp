#include "platform/host/HostDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/base/LittleEndian.h"
#include "platform/names/CodePage.h"
#include "platform/names/ShortNames.h"

namespace platform::host {

namespace {

// What the host drive keeps across its directories, in one record. The
// read-ahead workers read it too, hence atomics.
struct HostCounters {
    // Counts the directory changes this program made; name tables read
    // before the latest change are stale.
    std::atomic<uint64_t> changes{0};
    // Whether a walk is on, and how many have ended: the descriptors a chain
    // keeps are trusted only within the walk that opened them.
    std::atomic<bool> walking{false};
    std::atomic<uint64_t> walkEpoch{0};
    // Folders this program renamed: a kept descriptor may then no longer be
    // at its path. Files coming and going leave the folders where they are.
    std::atomic<uint64_t> folderMoves{0};
    // The kernel answered that it has no getxattrat (below).
    std::atomic<bool> noGetxattrat{false};
};
HostCounters gHost;

// Tables of directories that hold directories are what a walk resolves its
// next folders in, a whole level of the tree at a time; the others are kept
// only while they are among the latest. A walk needs only the folders' names
// of a level, which stay when its tables go (Folders), so the whole tables
// kept are few.
constexpr size_t kMaxThroughTables = 4096;
constexpr size_t kMaxThroughEntries = size_t{4} * 1024;  // so that memory stays small
constexpr size_t kMaxLeafTables = 64;
// The folder names kept of tables that left: a level of a wide tree has a
// few thousand folders. Each directory counts as a few folders more.
constexpr size_t kMaxFolderUnits = size_t{32} * 1024;
constexpr size_t kUnitsPerDirectory = 4;

// getxattrat(2) (Linux 6.13) reads an attribute relative to a directory
// descriptor in one call; older kernels answer ENOSYS and the entry is then
// reached through /proc/self/fd, which costs a path walk per entry.
constexpr long kGetxattratCall = 464;
struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};
constexpr const char* kDosAttribName = "user.DOSATTRIB";

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Samba's NDR record: a NUL-terminated hex text (empty in the binary form),
// padding to 2, the version, the union level, padding to 4, then the info
// record whose attribute is its first field (version 1 and 0xFFFF) or its
// second, after the flags (versions 2 to 5).
bool decodeSambaBinary(const std::string& v, uint8_t& attr) {
    size_t nul = v.find('\0');
    if (nul == std::string::npos) return false;
    size_t at = (nul + 2) & ~size_t{1};
    if (at + 4 > v.size()) return false;
    uint32_t version = load16(v, at);
    if (load16(v, at + 2) != version) return false;
    at = (at + 4 + 3) & ~size_t{3};
    bool attribFirst = version == 1 || version == 0xFFFF;
    if (!attribFirst && (version < 2 || version > 5)) return false;
    size_t attribAt = attribFirst ? at : at + 4;
    if (attribAt + 4 > v.size()) return false;
    if (version >= 3 && !attribFirst && (load32(v, at) & 0x1) == 0) return false;
    attr = static_cast<uint8_t>(load32(v, attribAt));
    return true;
}

ssize_t readDosAttrib(int dirFd, const char* hostName, char* value, size_t size) {
    if (!gHost.noGetxattrat) {
        XattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
        long got = ::syscall(kGetxattratCall, dirFd, hostName, AT_SYMLINK_NOFOLLOW, kDosAttribName,
                             &args, sizeof args);
        if (got >= 0 || errno != ENOSYS) return got;
        gHost.noGetxattrat = true;
    }
    char path[64 + 256];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dirFd, hostName);
    return ::lgetxattr(path, kDosAttribName, value, size);
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int Fd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

bool ownsItsName(std::string_view dosName) {
    return names::isShortHostName(dosName) && names::dosUpper(dosName) == dosName;
}

size_t DirNames::add(std::string_view hostName, bool isDirectory) {
    if (used_ + hostName.size() > room_) {
        room_ = 128u << std::min<size_t>(blocks_.size(), 9);
        blocks_.push_back(std::make_unique<char[]>(room_));
        used_ = 0;
    }
    Entry e;
    e.at = static_cast<uint32_t>((blocks_.size() - 1) << 16 | used_);
    e.length = static_cast<uint16_t>(hostName.size());
    e.flags = isDirectory ? kDirectory : 0;
    std::memcpy(blocks_.back().get() + used_, hostName.data(), hostName.size());
    used_ += static_cast<uint32_t>(hostName.size());
    entries_.push_back(e);
    return entries_.size() - 1;
}

HostName DirNames::entry(size_t i) const {
    HostName name{std::string(hostName(i)), std::string(shortName(i)), isDirectory(i)};
    if ((entries_[i].flags & kListed) != 0) {
        name.listed = true;
        name.listedAttr = entries_[i].attr;
        name.listedChange = changeTimes_[i];
    }
    return name;
}

void DirNames::prepareListed(size_t count) {
    changeTimes_.assign(count, 0);
}

void DirNames::setListed(size_t i, int64_t changeTime, uint8_t attr) {
    changeTimes_[i] = changeTime;
    entries_[i].attr = attr;
    entries_[i].flags |= kListed;
}

void DirNames::copyListed(size_t i, const DirNames& from, size_t j) {
    if ((from.entries_[j].flags & kListed) != 0) {
        setListed(i, from.changeTimes_[j], from.entries_[j].attr);
    }
}

void DirNames::nameAll() {
    std::vector<names::PackedName> names;
    if (removedCount_ == 0) {
        // A fresh reading: every entry is named, straight from the blocks.
        names::shortNamesInto(
            entries_.size(),
            [](const void* self, size_t i) {
                return static_cast<const DirNames*>(self)->hostName(i);
            },
            this, names);
        for (size_t i = 0; i < names.size(); ++i) entries_[i].shortName = names[i];
        return;
    }
    std::vector<std::string_view> hostNames;
    std::vector<uint32_t> at;
    hostNames.reserve(entries_.size() - removedCount_);
    at.reserve(entries_.size() - removedCount_);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (removed(i)) continue;
        hostNames.push_back(hostName(i));
        at.push_back(static_cast<uint32_t>(i));
    }
    names::shortNamesInto(hostNames, names);
    for (size_t k = 0; k < at.size(); ++k) entries_[at[k]].shortName = names[k];
}

namespace {

// A wide folder's entries are looked at by several threads at once, each
// taking a run of them: the status and attribute calls of one entry do not
// wait for another's. Below this many entries a run, one thread does it all.
constexpr size_t kEntriesPerThread = 2048;
constexpr size_t kMaxStatusThreads = 8;

size_t statusThreads(size_t entries) {
    if (entries < 2 * kEntriesPerThread) return 1;  // no call for the CPUs
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    size_t cpuCount = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::max<size_t>(1,
                            std::min({cpuCount, kMaxStatusThreads, entries / kEntriesPerThread}));
}

// What the status pass learns of an entry's kind: the directory said it, or
// its status did, or it is not to be seen (gone, or neither file nor folder).
enum : uint8_t { kTypeKnown, kTypeUnknown, kFoundFile, kFoundDirectory, kInvisible };

}  // namespace

int readNames(int dirFd, DirNames& out, std::vector<VolumeEntry>* listing, Detail detail) {
    out = DirNames{};
    // The names first, in one pass; the status of those that need it after.
    std::vector<uint8_t> marks;
    alignas(8) char buffer[32 * 1024];
    for (;;) {
        long got = ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            unsigned char type = entry->d_type;
            if (type != DT_UNKNOWN && type != DT_REG && type != DT_DIR) continue;
            out.add(name, type == DT_DIR);
            marks.push_back(type == DT_UNKNOWN ? kTypeUnknown : kTypeKnown);
        }
    }
    // The room growing left spare goes back, and the names are made, before
    // the listing is: held together they would be the widest moment of a
    // wide folder. An entry's 8.3 name follows from the host names alone.
    out.shrink();
    marks.shrink_to_fit();
    out.nameAll();
    size_t count = out.size();
    size_t first = listing ? listing->size() : 0;
    if (listing) {
        VolumeEntry plainFile;  // what a file shows that no status call reads
        plainFile.attr = kAttrArchive;
        listing->resize(first + count, plainFile);
    }
    // Only a file's byte can spare a delete its reading; a folder's cannot.
    bool fileAttributes = listing && detail == Detail::everything;
    if (fileAttributes) out.prepareListed(count);
    // The entries [from, to): their status where asked or where the kind is
    // unknown, their attribute byte where asked. Runs on several threads, on
    // separate entries.
    auto look = [&](size_t from, size_t to) {
        std::string hostName;
        for (size_t i = from; i < to; ++i) {
            bool isDirectory = out.isDirectory(i);
            bool wanted = listing && (isDirectory || detail != Detail::kinds);
            if (!wanted && marks[i] != kTypeUnknown) continue;
            hostName.assign(out.hostName(i));
            struct stat st {};
            if (::fstatat(dirFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
                marks[i] = kInvisible;
                continue;
            }
            isDirectory = S_ISDIR(st.st_mode);
            if (marks[i] == kTypeUnknown) marks[i] = isDirectory ? kFoundDirectory : kFoundFile;
            if (!listing) continue;
            VolumeEntry& e = (*listing)[first + i];
            // The time is turned into DOS form only where a listing shows it
            // (the kind is known only now when the directory did not say).
            if (isDirectory || detail != Detail::kinds) {
                e.time = dosTimeOf(st.st_mtim);
                e.size = isDirectory ? 0 : static_cast<int64_t>(st.st_size);
            }
            if (isDirectory || fileAttributes) {
                e.attr = attributeOf(dirFd, hostName.c_str(), st.st_mode);
                if (!isDirectory) out.setListed(i, changeTimeOf(st), e.attr);
            }
        }
    };
    // Shared out by the entries that take calls: a search over a folder of
    // many files asks only for its folders' status.
    size_t calls = 0;
    for (size_t i = 0; i < count; ++i) {
        calls += (listing && (out.isDirectory(i) || detail != Detail::kinds)) ||
                 marks[i] == kTypeUnknown;
    }
    size_t threads = statusThreads(calls);
    if (threads <= 1) {
        look(0, count);
    } else {
        std::vector<std::thread> helpers;
        size_t run = (count + threads - 1) / threads;
        for (size_t t = 1; t < threads; ++t) {
            helpers.emplace_back(look, t * run, std::min(count, (t + 1) * run));
        }
        look(0, run);
        for (std::thread& helper : helpers) helper.join();
    }
    // Entries whose kind the directory did not say take the one their
    // status gave; entries that vanished or are something else go, and the
    // others are named again without them.
    bool dropped = false;
    for (size_t i = 0; i < count; ++i) {
        if (marks[i] == kFoundFile || marks[i] == kFoundDirectory) {
            out.setDirectory(i, marks[i] == kFoundDirectory);
        }
        dropped |= marks[i] == kInvisible;
    }
    if (dropped) {
        DirNames kept;
        if (fileAttributes) kept.prepareListed(count);
        size_t k = 0;
        for (size_t i = 0; i < count; ++i) {
            if (marks[i] == kInvisible) continue;
            kept.add(out.hostName(i), out.isDirectory(i));
            kept.copyListed(k, out, i);
            if (listing) (*listing)[first + k] = std::move((*listing)[first + i]);
            ++k;
        }
        if (listing) listing->resize(first + k);
        kept.shrink();
        kept.nameAll();
        out = std::move(kept);
    }
    return 0;
}

int readNames(int dirFd, std::vector<HostName>& out, std::vector<struct stat>* stats) {
    out.clear();
    if (stats) stats->clear();
    DirNames names;
    if (int err = readNames(dirFd, names, nullptr)) return err;
    out.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        if (stats) {
            struct stat st {};
            std::string host(names.hostName(i));
            if (::fstatat(dirFd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            stats->push_back(st);
        }
        out.push_back(names.entry(i));
    }
    return 0;
}

bool decodeDosAttrib(const std::string& value, uint8_t& attr) {
    if (value.size() >= 3 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        uint32_t v = 0;
        size_t i = 2;
        for (; i < value.size() && hexValue(value[i]) >= 0; ++i) {
            v = (v << 4 | static_cast<uint32_t>(hexValue(value[i]))) & 0xFFFFFF;
        }
        if (i == 2 || (i < value.size() && value[i] != '\0')) return false;
        attr = static_cast<uint8_t>(v);
        return true;
    }
    if (!value.empty() && value[0] == '\0') return decodeSambaBinary(value, attr);
    return false;
}

uint8_t attributeOf(int dirFd, const char* hostName, mode_t mode) {
    bool isDir = S_ISDIR(mode);
    char value[256];
    ssize_t got = readDosAttrib(dirFd, hostName, value, sizeof value);
    uint8_t attr = 0;
    if (got > 0 && decodeDosAttrib(std::string(value, static_cast<size_t>(got)), attr)) {
        return static_cast<uint8_t>((attr & ~0x10) | (isDir ? 0x10 : 0));
    }
    attr = isDir ? 0x10 : 0x20;
    if ((mode & S_IWUSR) == 0) attr |= 0x01;
    return attr;
}

uint8_t attributeOf(int dirFd, const std::string& hostName, const struct stat& st) {
    return attributeOf(dirFd, hostName.c_str(), st.st_mode);
}

bool hasDosAttrib(int dirFd, const std::string& hostName) {
    char value[256];
    return readDosAttrib(dirFd, hostName.c_str(), value, sizeof value) >= 0;
}

int writeDosAttrib(int fd, uint8_t attr) {
    char text[8];
    int n = std::snprintf(text, sizeof text, "0x%x", attr);
    return ::fsetxattr(fd, kDosAttribName, text, static_cast<size_t>(n), 0) == 0 ? 0 : errno;
}

struct timespec hostTimeOf(uint32_t dosTime) {
    struct tm local {};
    local.tm_year = static_cast<int>(dosTime >> 25) + 80;
    local.tm_mon = static_cast<int>(dosTime >> 21 & 0xF) - 1;
    local.tm_mday = static_cast<int>(dosTime >> 16 & 0x1F);
    local.tm_hour = static_cast<int>(dosTime >> 11 & 0x1F);
    local.tm_min = static_cast<int>(dosTime >> 5 & 0x3F);
    local.tm_sec = static_cast<int>(dosTime & 0x1F) * 2;
    local.tm_isdst = -1;
    return {::mktime(&local), 0};
}

namespace {

// The local time of the quarter hour a conversion fell in, per thread: the
// files of one folder mostly share a few, and the C library's conversion
// takes a lock that the threads of a listing would queue at. Local time
// moves by whole quarter hours, so within one it is the start plus the
// seconds since.
struct QuarterHour {
    time_t start = -1;
    struct tm local {};
};
thread_local QuarterHour tQuarter;
constexpr time_t kQuarter = time_t{15} * 60;

bool localTimeOf(time_t seconds, struct tm& out) {
    time_t start = seconds - ((seconds % kQuarter) + kQuarter) % kQuarter;
    if (tQuarter.start != start) {
        if (::localtime_r(&start, &tQuarter.local) == nullptr) {
            tQuarter.start = -1;
            return ::localtime_r(&seconds, &out) != nullptr;
        }
        tQuarter.start = start;
    }
    out = tQuarter.local;
    int since = static_cast<int>(seconds - start);
    int minute = out.tm_min + since / 60;
    // A quarter hour that does not start a quarter of the local hour (an
    // offset not in quarter hours) may reach into the next hour.
    if (minute >= 60 || out.tm_sec != 0) return ::localtime_r(&seconds, &out) != nullptr;
    out.tm_min = minute;
    out.tm_sec = since % 60;
    return true;
}

}  // namespace

uint32_t dosTimeOf(const struct timespec& when) {
    struct tm local {};
    time_t seconds = when.tv_sec;
    if (!localTimeOf(seconds, local) || local.tm_year < 80) {
        return (0u << 25) | (1u << 21) | (1u << 16);  // 1 January 1980, 00:00:00
    }
    if (local.tm_year > 207)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    uint32_t date =
        static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    uint32_t time =
        static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return date << 16 | time;
}

void noteHostChange() {
    ++gHost.changes;
}

void noteFolderMoved() {
    ++gHost.folderMoves;
}

void walkBegins() {
    gHost.walking = true;
}

void walkEnds() {
    gHost.walking = false;
    ++gHost.walkEpoch;
}

bool chainCurrent(const DirChain& chain) {
    return gHost.walking && chain.epoch == gHost.walkEpoch && chain.changes == gHost.folderMoves;
}

void restartChain(DirChain& chain) {
    chain.parts.clear();
    chain.fds.clear();
    chain.epoch = gHost.walkEpoch;
    chain.changes = gHost.folderMoves;
}

bool walking() {
    return gHost.walking;
}

uint64_t hostChanges() {
    return gHost.changes.load();
}

namespace {

constexpr uint32_t kFree = 0xFFFFFFFF;

size_t hashText(std::string_view text, bool upper) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (char c : text) {
        h ^= static_cast<unsigned char>(upper ? names::dosUpper(c) : c);
        h *= 0x100000001B3ull;
    }
    return static_cast<size_t>(h ^ (h >> 29));
}

// The byte of a hash that an index keeps beside the slot: the top one, as
// the slot's place comes from the bottom ones.
uint8_t tagOf(size_t hash) {
    return static_cast<uint8_t>(hash >> (8 * sizeof hash - 8));
}

bool equalText(std::string_view stored, std::string_view query, bool upper) {
    if (stored.size() != query.size()) return false;
    for (size_t i = 0; i < stored.size(); ++i) {
        char c = upper ? names::dosUpper(stored[i]) : stored[i];
        if (c != query[i]) return false;
    }
    return true;
}

bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The 8.3 name a short host name takes when no other entry holds it.
names::PackedName plainShortName(std::string_view hostName) {
    names::PackedName name;
    std::string upper = names::dosUpper(hostName);
    std::memcpy(name.text, upper.data(), std::min(upper.size(), sizeof name.text));
    return name;
}

}  // namespace

bool NameCache::dosFormOf(const Table& table, uint32_t i, std::string_view& form) {
    form = table.names.hostName(i);
    if (isAscii(form)) return true;
    auto it = table.dosForms.find(i);
    if (it == table.dosForms.end()) return false;
    form = it->second;
    return true;
}

void NameCache::Index::reset(size_t size) {
    slots.assign(size, kFree);
    tags.assign(size, 0);
    if (size == 0) {
        slots.shrink_to_fit();
        tags.shrink_to_fit();
    }
}

void NameCache::Index::place(size_t hash, uint32_t i) {
    size_t mask = slots.size() - 1;
    size_t at = hash & mask;
    while (slots[at] != kFree) at = (at + 1) & mask;
    slots[at] = i;
    tags[at] = tagOf(hash);
}

uint32_t NameCache::find(const Table& table, Key key, std::string_view text) {
    const Index& index = key == Key::host        ? table.byHost
                         : key == Key::shortName ? table.byShort
                                                 : table.byHostUpper;
    if (index.slots.empty()) return kFree;
    size_t mask = index.slots.size() - 1;
    size_t hash = hashText(text, false);
    uint8_t tag = tagOf(hash);
    // Equal keys are all in the chain. Of host names equal in capitals the
    // one with the lowest 8.3 name wins: the directory search reports it
    // first. Of equal host names as written (none on a host, but a table
    // may hold a name twice for a moment) the first in listing order.
    bool byShortName = key == Key::hostUpper;
    uint32_t best = kFree;
    for (size_t at = hash & mask; index.slots[at] != kFree; at = (at + 1) & mask) {
        uint32_t i = index.slots[at];
        if (index.tags[at] != tag || table.names.removed(i)) continue;
        if (best != kFree &&
            (byShortName ? table.names.shortName(i) >= table.names.shortName(best) : i >= best)) {
            continue;
        }
        std::string_view stored;
        if (key == Key::shortName) {
            stored = table.names.shortName(i);
        } else if (!dosFormOf(table, i, stored)) {
            continue;
        }
        if (equalText(stored, text, key == Key::hostUpper)) best = i;
    }
    return best;
}

void NameCache::indexEntry(Table& table, uint32_t i) {
    table.byShort.place(hashText(table.names.shortName(i), false), i);
    std::string_view form;
    if (!dosFormOf(table, i, form)) return;
    table.byHost.place(hashText(form, false), i);
    if (!table.byHostUpper.slots.empty()) table.byHostUpper.place(hashText(form, true), i);
}

void NameCache::indexUpper(Table& table) {
    if (!table.byHostUpper.slots.empty()) return;
    table.byHostUpper.reset(table.byShort.slots.size());
    for (uint32_t i = 0; i < table.names.size(); ++i) {
        std::string_view form;
        if (table.names.removed(i) || !dosFormOf(table, i, form)) continue;
        table.byHostUpper.place(hashText(form, true), i);
    }
}

namespace {

// The fewest slots an index of n entries takes: a third of them stay free
// at the least, which keeps the chains a lookup walks short while a wide
// folder's indexes cost 5 to 15 bytes an entry.
size_t indexRoom(size_t n) {
    return n + n / 2 + 2;
}

}  // namespace

void NameCache::buildIndex(Table& table) {
    table.indexed = true;
    table.dosForms.clear();
    size_t size = 16;
    while (size < indexRoom(table.names.size())) size *= 2;
    table.byHost.reset(size);
    table.byShort.reset(size);
    // The index by host name in any case is made at the first lookup that
    // gets that far: names a listing gave are found by the first two.
    table.byHostUpper.reset(0);
    for (uint32_t i = 0; i < table.names.size(); ++i) {
        if (table.names.removed(i)) continue;
        std::string_view host = table.names.hostName(i);
        if (!isAscii(host)) {
            bool lossless = true;
            std::string dosForm = names::fromUtf8(host, '_', lossless);
            if (lossless) table.dosForms.emplace(i, std::move(dosForm));
        }
        indexEntry(table, i);
    }
}

int NameCache::lookup(int dirFd, const std::string& dosName, HostName& found, bool* fromTable) {
    if (shared_ != nullptr) return shared_->lookup(dirFd, dosName, found, fromTable);
    if (fromTable) *fromTable = false;
    if (!isPlainName(dosName)) return ENOENT;
    // Host calls run outside the lock; only the tables are guarded.
    struct stat dirStat {};
    bool statted = ::fstat(dirFd, &dirStat) == 0;
    int rc = ENOENT;
    bool whole = false;
    if (statted && findInTable(dirFd, dirStat, dosName, found, rc, &whole)) {
        if (fromTable) *fromTable = whole;
        return rc;
    }
    // No table to trust: a name that owns itself costs one call when it is
    // the host name. Any other spelling found as written may be an entry
    // that another one's 8.3 name outranks.
    struct stat st {};
    if (ownsItsName(dosName) && ::fstatat(dirFd, dosName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        found = HostName{dosName, dosName, S_ISDIR(st.st_mode)};
        return 0;
    }
    if (!statted) return errno != 0 ? errno : EIO;
    Fd readable(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable.valid()) return errno;
    DirNames names;
    if (int err = readNames(readable.get(), names, nullptr)) return err;
    store(dirStat, std::move(names));
    if (findInTable(dirFd, dirStat, dosName, found, rc)) return rc;
    return ENOENT;
}

bool NameCache::lookupInTable(int dirFd, const std::string& dosName, HostName& found, int& rc) {
    if (shared_ != nullptr) return shared_->lookupInTable(dirFd, dosName, found, rc);
    struct stat dirStat {};
    if (!isPlainName(dosName) || ::fstat(dirFd, &dirStat) != 0) return false;
    return findInTable(dirFd, dirStat, dosName, found, rc);
}

bool NameCache::lookupInTable(int dirFd, const struct stat& dirStat, bool fresh,
                              const std::string& dosName, HostName& found, int& rc, bool& whole) {
    if (shared_ != nullptr) {
        return shared_->lookupInTable(dirFd, dirStat, fresh, dosName, found, rc, whole);
    }
    whole = false;
    return isPlainName(dosName) && findInTable(dirFd, dirStat, dosName, found, rc, &whole, fresh);
}

bool NameCache::findInTable(int dirFd, const struct stat& dirStat, const std::string& dosName,
                            HostName& found, int& rc, bool* whole, bool fresh) {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    Table* table = current(dirStat, fresh);
    if (table == nullptr) {
        if (!findFolder(dirStat, dosName, found)) return false;
        rc = 0;
        return true;
    }
    if (whole) *whole = true;
    if (!table->indexed) buildIndex(*table);
    std::string upper = names::dosUpper(dosName);
    uint32_t at = find(*table, Key::shortName, upper);
    if (at == kFree) {
        indexUpper(*table);
        at = find(*table, Key::hostUpper, upper);
    }
    if (at != kFree) {
        found = table->names.entry(at);
        found.place = at;
        found.placeDevice = dirStat.st_dev;
        found.placeNode = dirStat.st_ino;
        rc = 0;
        return true;
    }
    lock.unlock();
    // "NAME." names NAME, whose extension is empty.
    rc = ENOENT;
    if (dosName.size() > 1 && dosName.back() == '.' && dosName.find('.') == dosName.size() - 1) {
        rc = lookup(dirFd, dosName.substr(0, dosName.size() - 1), found);
    }
    return true;
}

NameCache::Table* NameCache::current(const struct stat& dirStat, bool fresh) {
    if (seen_ != gHost.changes) {
        dropAll();
        return nullptr;
    }
    auto it = tables_.find(DirKey{dirStat.st_dev, dirStat.st_ino});
    if (it == tables_.end()) return nullptr;
    Table& table = it->second;
    if (!sameTime(table.mtime, dirStat.st_mtim) || !sameTime(table.ctime, dirStat.st_ctim)) {
        if (!fresh || !table.awaiting) return nullptr;
        if (!ownChangeTimes(table, dirStat)) {
            eagerTimes_ = true;
            return nullptr;
        }
        table.mtime = dirStat.st_mtim;
        table.ctime = dirStat.st_ctim;
    }
    if (fresh) table.awaiting = false;
    return &table;
}

bool NameCache::ownChangeTimes(const Table& table, const struct stat& dirStat) {
    auto notAfter = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
    };
    return notAfter(table.mtime, dirStat.st_mtim) && notAfter(dirStat.st_mtim, table.changedBy) &&
           notAfter(dirStat.st_ctim, table.changedBy);
}

void NameCache::eraseTable(std::unordered_map<DirKey, Table, DirKeyHash>::iterator it) {
    if (it->second.through) throughEntries_ -= std::min(throughEntries_, it->second.counted);
    tables_.erase(it);
}

void NameCache::dropFolders(const DirKey& key) {
    auto it = folders_.find(key);
    if (it == folders_.end()) return;
    folderUnits_ -= std::min(folderUnits_, it->second.count + kUnitsPerDirectory);
    folders_.erase(it);
}

void NameCache::keepFolders(const DirKey& key, const Table& table) {
    // A table awaiting the times of this program's change has none to
    // check the folder names against.
    if (table.awaiting) return;
    const DirNames& names = table.names;
    std::vector<uint32_t> kept;
    size_t text = 0;
    for (uint32_t i = 0; i < names.size(); ++i) {
        // Only an ASCII 8.3 name answers for itself: no other entry's host
        // name can be it, since an upper-case host name sorts before every
        // other spelling of it and so keeps that name as its own.
        if (!names.isDirectory(i) || names.removed(i) || !isAscii(names.shortName(i))) continue;
        kept.push_back(i);
        text += names.hostName(i).size();
    }
    if (kept.empty()) return;
    std::sort(kept.begin(), kept.end(),
              [&](uint32_t a, uint32_t b) { return names.shortName(a) < names.shortName(b); });
    while (!folderOrder_.empty() &&
           folderUnits_ + kept.size() + kUnitsPerDirectory > kMaxFolderUnits) {
        auto [oldKey, stamp] = folderOrder_.front();
        folderOrder_.pop_front();
        auto it = folders_.find(oldKey);
        if (it != folders_.end() && it->second.stamp == stamp) dropFolders(oldKey);
    }
    if (kept.size() + kUnitsPerDirectory > kMaxFolderUnits) return;
    dropFolders(key);
    Folders& f = folders_[key];
    f.mtime = table.mtime;
    f.ctime = table.ctime;
    f.stamp = ++stamps_;
    f.count = static_cast<uint32_t>(kept.size());
    size_t slotBytes = (kept.size() + 1) * sizeof(FolderSlot);
    f.data = std::make_unique<char[]>(slotBytes + text);
    auto* slots = reinterpret_cast<FolderSlot*>(f.data.get());
    char* hostText = f.data.get() + slotBytes;
    uint32_t at = 0;
    for (size_t k = 0; k < kept.size(); ++k) {
        std::string_view host = names.hostName(kept[k]);
        slots[k].shortName = names::PackedName{};
        std::string_view shortName = names.shortName(kept[k]);
        std::memcpy(slots[k].shortName.text, shortName.data(), shortName.size());
        slots[k].hostAt = at;
        std::memcpy(hostText + at, host.data(), host.size());
        at += static_cast<uint32_t>(host.size());
    }
    slots[kept.size()] = FolderSlot{names::PackedName{}, at};
    folderUnits_ += kept.size() + kUnitsPerDirectory;
    folderOrder_.emplace_back(key, f.stamp);
}

bool NameCache::findFolder(const struct stat& dirStat, const std::string& dosName,
                           HostName& found) {
    if (folders_.empty() || dosName.size() > sizeof(names::PackedName::text)) return false;
    auto it = folders_.find(DirKey{dirStat.st_dev, dirStat.st_ino});
    if (it == folders_.end()) return false;
    Folders& f = it->second;
    if (!sameTime(f.mtime, dirStat.st_mtim) || !sameTime(f.ctime, dirStat.st_ctim)) {
        dropFolders(it->first);
        return false;
    }
    names::PackedName wanted;
    std::memcpy(wanted.text, dosName.data(), dosName.size());
    const auto* slots = reinterpret_cast<const FolderSlot*>(f.data.get());
    const FolderSlot* end = slots + f.count;
    const FolderSlot* hit =
        std::lower_bound(slots, end, wanted, [](const FolderSlot& s, const names::PackedName& n) {
            return std::memcmp(s.shortName.text, n.text, sizeof n.text) < 0;
        });
    if (hit == end || !(hit->shortName == wanted)) return false;
    const char* hostText = f.data.get() + (f.count + 1) * sizeof(FolderSlot);
    found = HostName{std::string(hostText + hit->hostAt, hit[1].hostAt - hit->hostAt),
                     std::string(dosName), true};
    return true;
}

void NameCache::dropAll() {
    tables_.clear();
    folders_.clear();
    folderOrder_.clear();
    folderUnits_ = 0;
    throughEntries_ = 0;
    throughOrder_.clear();
    leafOrder_.clear();
    seen_ = gHost.changes;
}

void NameCache::forget(const struct stat& dirStat) {
    if (shared_ != nullptr) return;  // a worker leaves the walk's tables alone
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    DirKey key{dirStat.st_dev, dirStat.st_ino};
    if (auto it = tables_.find(key); it != tables_.end()) eraseTable(it);
    dropFolders(key);
}

void NameCache::store(const struct stat& dirStat, DirNames names) {
    if (shared_ != nullptr) return shared_->store(dirStat, std::move(names));
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (seen_ != gHost.changes) dropAll();
    DirKey key{dirStat.st_dev, dirStat.st_ino};
    bool through = false;
    for (size_t i = 0; i < names.size() && !through; ++i) through = names.isDirectory(i);
    std::deque<std::pair<DirKey, uint64_t>>& order = through ? throughOrder_ : leafOrder_;
    auto full = [&] {
        if (order.size() >= (through ? kMaxThroughTables : kMaxLeafTables)) return true;
        return through && !order.empty() && throughEntries_ + names.size() > kMaxThroughEntries;
    };
    while (full()) {
        auto [oldKey, stamp] = order.front();
        order.pop_front();
        auto it = tables_.find(oldKey);
        if (it != tables_.end() && it->second.stamp == stamp) {
            if (it->second.through) keepFolders(oldKey, it->second);
            eraseTable(it);
        }
    }
    if (auto it = tables_.find(key); it != tables_.end()) eraseTable(it);
    dropFolders(key);
    Table& table = tables_[key];
    table.stamp = ++stamps_;
    table.through = through;
    table.counted = names.size();
    if (through) throughEntries_ += names.size();
    order.emplace_back(key, table.stamp);
    table.mtime = dirStat.st_mtim;
    table.ctime = dirStat.st_ctim;
    table.names = std::move(names);
}

NameCache::Change NameCache::beginChange(int dirFd, bool current, const HostName* found) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    struct stat st {};
    Change change;
    change.dirFd = dirFd;
    if (current && seen_ == gHost.changes) {
        change.tracked = true;
        if (found != nullptr) {
            change.place = found->place;
            // Only a file system on a block device stamps its directories
            // by this machine's own clock; any other is asked right after.
            change.keyKnown = !eagerTimes_ && found->place != HostName::kNoPlace &&
                              major(found->placeDevice) != 0;
            change.device = found->placeDevice;
            change.node = found->placeNode;
        }
        return change;
    }
    change.tracked = ::fstat(dirFd, &st) == 0 && this->current(st) != nullptr;
    return change;
}

void NameCache::endChange(const Change& change, std::string_view hostName, bool added,
                          bool isDirectory, bool done) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    bool inStep = seen_ == gHost.changes;
    noteHostChange();
    struct stat st {};
    if (!inStep || !change.tracked || !done) return;
    bool timesRead = !change.keyKnown;
    if (timesRead && ::fstat(change.dirFd, &st) != 0) return;
    auto it =
        tables_.find(timesRead ? DirKey{st.st_dev, st.st_ino} : DirKey{change.device, change.node});
    if (it == tables_.end()) return;
    Table& table = it->second;
    if (!table.indexed) buildIndex(table);
    bool renameAll = true;
    if (added) {
        bool lossless = true;
        std::string dosForm = names::fromUtf8(hostName, '_', lossless);
        // A second name equal in capitals may take the 8.3 name of the
        // first, and renames the aliases of both: the directory is read
        // again.
        if (lossless) indexUpper(table);
        if (!lossless || find(table, Key::hostUpper, names::dosUpper(dosForm)) != kFree) {
            eraseTable(it);
            seen_ = gHost.changes;
            return;
        }
        uint32_t i = static_cast<uint32_t>(table.names.add(hostName, isDirectory));
        names::PackedName plain = plainShortName(hostName);
        // A short name that no alias could have taken changes no other name.
        if (names::isShortHostName(hostName) && plain.view().find('~') == std::string::npos &&
            find(table, Key::shortName, plain.view()) == kFree) {
            table.names.setShortName(i, plain);
            renameAll = false;
            if (!isAscii(hostName)) table.dosForms.emplace(i, dosForm);
            if (indexRoom(table.names.size()) > table.byShort.slots.size()) {
                buildIndex(table);
            } else {
                indexEntry(table, i);
            }
        }
    } else {
        uint32_t i = kFree;
        // The table is the one the lookup found the entry in: nothing has
        // changed it since.
        if (change.place < table.names.size() && !table.names.removed(change.place) &&
            table.names.hostName(change.place) == hostName) {
            i = change.place;
        } else if (isAscii(hostName)) {
            i = find(table, Key::host, hostName);
        } else {
            for (uint32_t k = 0; k < table.names.size() && i == kFree; ++k) {
                if (!table.names.removed(k) && table.names.hostName(k) == hostName) i = k;
            }
        }
        if (i == kFree) {
            eraseTable(it);
            seen_ = gHost.changes;
            return;
        }
        table.names.remove(i);
        // Deleting a file renames no other, as on DOS: a walk deletes entry
        // after entry by the names its listing gave, and a renumbered
        // neighbour would make it delete the wrong file.
        renameAll = false;
    }
    if (renameAll) {
        table.names.nameAll();
        buildIndex(table);
    }
    if (timesRead) {
        table.mtime = st.st_mtim;
        table.ctime = st.st_ctim;
        table.awaiting = false;
    } else {
        table.awaiting = true;
        ::clock_gettime(CLOCK_REALTIME, &table.changedBy);
    }
    seen_ = gHost.changes;
}

}  // namespace platform::host
