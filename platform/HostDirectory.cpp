/*
 * Reads host directories and turns their entries into DOS terms: names with 8.3 aliases, attribute
 * bytes and packed times. A lookup first asks the host for the name as written, and only then goes
 * to a per-directory table, which readNames fills and buildIndex indexes at its first use. A table
 * counts as current while the directory's times and the global change count match those stored
 * with it. Code that changes an entry must therefore call noteHostChange, and forgetRemoved only
 * after that.
 */
#include "platform/HostDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/CodePage.h"
#include "platform/ShortNames.h"

namespace platform::host {

namespace {

// Counts the directory changes this program made; name tables read before
// the latest change are stale.
// Read-ahead workers read it too.
std::atomic<uint64_t> gHostChanges{0};

// When a new table would go past this number, store drops all tables instead of picking one.
constexpr size_t kMaxCachedTables = 256;

// getxattrat(2) (Linux 6.13) reads an attribute relative to a directory
// descriptor in one call; older kernels answer ENOSYS and the entry is then
// reached through /proc/self/fd, which costs a path walk per entry.
constexpr long kGetxattratCall = 464;
// The argument block the system call expects: the buffer address as a 64-bit number, its size and
// the flags. The call is also given the size of this struct.
struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};
// Stays set once the call has answered ENOSYS, so later reads go straight to the /proc path.
std::atomic<bool> gNoGetxattrat{false};
constexpr const char* kDosAttribName = "user.DOSATTRIB";

// Compares nanoseconds too, so two changes within the same second can be told apart.
bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The -1 for any other character is what ends the digit loop in decodeDosAttrib.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Low byte first. The casts to uint8_t keep bytes from 0x80 up from being sign-extended into the
// upper bits. The caller must have checked that both bytes exist.
uint32_t load16(const std::string& v, size_t at) {
    return static_cast<uint8_t>(v[at]) | static_cast<uint32_t>(static_cast<uint8_t>(v[at + 1]))
                                             << 8;
}

uint32_t load32(const std::string& v, size_t at) {
    return load16(v, at) | load16(v, at + 2) << 16;
}

// Samba's NDR record: a NUL-terminated hex text (empty in the binary form),
// padding to 2, the version, the union level, padding to 4, then the info
// record whose attribute is its first field (version 1 and 0xFFFF) or its
// second, after the flags (versions 2 to 5).
bool decodeSambaBinary(const std::string& v, uint8_t& attr) {
    size_t nul = v.find('\0');
    if (nul == std::string::npos) return false;
    // Steps past the NUL and rounds up to an even offset: a NUL at 0 gives 2, one at 3 gives 4,
    // one at 4 gives 6.
    size_t at = (nul + 2) & ~size_t{1};
    if (at + 4 > v.size()) return false;
    uint32_t version = load16(v, at);
    // The union level repeats the version, so a mismatch means that this is not such a record.
    if (load16(v, at + 2) != version) return false;
    // In the binary form the version is at 2 and the union level at 4, so the info record starts
    // at 6 rounded up to 8.
    at = (at + 4 + 3) & ~size_t{3};
    bool attribFirst = version == 1 || version == 0xFFFF;
    if (!attribFirst && (version < 2 || version > 5)) return false;
    size_t attribAt = attribFirst ? at : at + 4;
    // This bound also covers the flags read below, which lie before the attribute.
    if (attribAt + 4 > v.size()) return false;
    // From version 3 on, bit 0x1 of the flags tells whether the record holds an attribute at all.
    if (version >= 3 && !attribFirst && (load32(v, at) & 0x1) == 0) return false;
    attr = static_cast<uint8_t>(load32(v, attribAt));
    return true;
}

// Returns the length of the value, or -1 with errno set. Both ways read a symbolic link itself and
// not its target.
ssize_t readDosAttrib(int dirFd, const std::string& hostName, char* value, size_t size) {
    if (!gNoGetxattrat) {
        XattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
        long got = ::syscall(kGetxattratCall, dirFd, hostName.c_str(), AT_SYMLINK_NOFOLLOW,
                             kDosAttribName, &args, sizeof args);
        // Any answer but ENOSYS is final, including the error for an entry that has no such
        // attribute.
        if (got >= 0 || errno != ENOSYS) return got;
        gNoGetxattrat = true;
    }
    // 64 bytes for the prefix and the descriptor number, 256 for a name of up to 255 bytes and its
    // NUL.
    char path[64 + 256];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dirFd, hostName.c_str());
    return ::lgetxattr(path, kDosAttribName, value, size);
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this test, assigning an object to itself would close the descriptor and then keep
    // its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

// Hands the descriptor to the caller, who must close it; the destructor then finds -1 and does
// nothing.
int Fd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

bool isPlainName(const std::string& name) {
    // The view is given its length, 2, because otherwise it would end at the NUL and that
    // character would not be looked for.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// Fills out in directory order and adds the short names at the end. After an error, out may hold
// part of the entries, still without short names.
int readNames(int dirFd, std::vector<HostName>& out, std::vector<struct stat>* stats) {
    out.clear();
    if (stats) stats->clear();
    std::vector<std::string> hostNames;
    alignas(8) char buffer[32 * 1024];
    for (;;) {
        long got = ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            // Records differ in length, so each one tells where the next begins. Moving on before
            // the checks lets every continue below skip safely to the next record.
            at += entry->d_reclen;
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            unsigned char type = entry->d_type;
            // Some file systems do not report a type. Such entries pass here and are decided by
            // fstatat below.
            if (type != DT_UNKNOWN && type != DT_REG && type != DT_DIR) continue;
            struct stat st {};
            if (stats || type == DT_UNKNOWN) {
                // An entry that vanished since it was listed is left out and does not fail the
                // whole read.
                if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
                // Pushed only for entries that are kept, so that index i means the same entry in
                // stats and in out.
                if (stats) stats->push_back(st);
            }
            hostNames.emplace_back(name);
            out.push_back(HostName{std::string(name), {}, type == DT_DIR});
        }
    }
    // The short names are worked out for the directory as a whole and matched back by index, so
    // hostNames must keep the order of out.
    std::vector<std::string> shortNames = shortnames::shortNamesFor(hostNames);
    for (size_t i = 0; i < out.size(); ++i) out[i].shortName = std::move(shortNames[i]);
    return 0;
}

bool decodeDosAttrib(const std::string& value, uint8_t& attr) {
    if (value.size() >= 3 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        uint32_t v = 0;
        size_t i = 2;
        for (; i < value.size() && hexValue(value[i]) >= 0; ++i) {
            // Keeping 24 bits stops long texts from growing the value, and only the low byte is
            // used: "0x120" gives 0x20.
            v = (v << 4 | static_cast<uint32_t>(hexValue(value[i]))) & 0xFFFFFF;
        }
        // Refuses "0x" without digits and digits followed by anything but a NUL.
        if (i == 2 || (i < value.size() && value[i] != '\0')) return false;
        attr = static_cast<uint8_t>(v);
        return true;
    }
    if (!value.empty() && value[0] == '\0') return decodeSambaBinary(value, attr);
    return false;
}

uint8_t attributeOf(int dirFd, const std::string& hostName, const struct stat& st) {
    bool isDir = S_ISDIR(st.st_mode);
    char value[256];
    ssize_t got = readDosAttrib(dirFd, hostName, value, sizeof value);
    uint8_t attr = 0;
    if (got > 0 && decodeDosAttrib(std::string(value, static_cast<size_t>(got)), attr)) {
        // The host decides the directory bit: a stored 0x30 on a regular file becomes 0x20.
        return static_cast<uint8_t>((attr & ~0x10) | (isDir ? 0x10 : 0));
    }
    attr = isDir ? 0x10 : 0x20;
    if ((st.st_mode & S_IWUSR) == 0) attr |= 0x01;
    return attr;
}

bool hasDosAttrib(int dirFd, const std::string& hostName) {
    char value[256];
    return readDosAttrib(dirFd, hostName, value, sizeof value) >= 0;
}

int writeDosAttrib(int fd, uint8_t attr) {
    char text[8];
    int n = std::snprintf(text, sizeof text, "0x%x", attr);
    // The length leaves out the NUL, so 0x22 is stored as the four characters "0x22". Flag 0
    // creates the attribute or replaces it.
    return ::fsetxattr(fd, kDosAttribName, text, static_cast<size_t>(n), 0) == 0 ? 0 : errno;
}

struct timespec hostTimeOf(uint32_t dosTime) {
    struct tm local {};
    // DOS counts years from 1980 and struct tm from 1900, hence the 80. DOS months start at 1, and
    // seconds are kept in units of two.
    local.tm_year = static_cast<int>(dosTime >> 25) + 80;
    local.tm_mon = static_cast<int>(dosTime >> 21 & 0xF) - 1;
    local.tm_mday = static_cast<int>(dosTime >> 16 & 0x1F);
    local.tm_hour = static_cast<int>(dosTime >> 11 & 0x1F);
    local.tm_min = static_cast<int>(dosTime >> 5 & 0x3F);
    local.tm_sec = static_cast<int>(dosTime & 0x1F) * 2;
    // Lets mktime work out whether daylight saving time applied at that moment.
    local.tm_isdst = -1;
    return {::mktime(&local), 0};
}

uint32_t dosTimeOf(const struct timespec& when) {
    struct tm local {};
    time_t seconds = when.tv_sec;
    if (::localtime_r(&seconds, &local) == nullptr || local.tm_year < 80) {
        return (0u << 25) | (1u << 21) | (1u << 16);  // 1 January 1980, 00:00:00
    }
    // tm_year 207 is 2107, the last year that fits in 7 bits. Later times become 31 December 2107,
    // 23:59:58.
    if (local.tm_year > 207)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    // 5 March 2024 gives 44 << 9 | 3 << 5 | 5, which is 22629. In the time below, odd seconds are
    // rounded down: 31 is stored as 15 and reads back as 30.
    uint32_t date =
        static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    uint32_t time =
        static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return date << 16 | time;
}

void noteHostChange() {
    ++gHostChanges;
}

uint64_t hostChanges() {
    return gHostChanges.load();
}

int NameCache::lookup(int dirFd, const std::string& dosName, HostName& found) {
    if (!isPlainName(dosName)) return ENOENT;
    // ASCII names have the same bytes in code page 437 and UTF-8, so they can go to the host
    // unchanged. A hit needs no table, but leaves found.shortName empty.
    bool ascii = true;
    for (char c : dosName) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    struct stat st {};
    if (ascii && ::fstatat(dirFd, dosName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        found = HostName{dosName, {}, S_ISDIR(st.st_mode)};
        return 0;
    }
    Table* table = tableFor(dirFd);
    if (table == nullptr) return errno != 0 ? errno : EIO;
    if (!table->indexed) buildIndex(*table);
    std::string upper = codepage::dosUpper(dosName);
    // The order settles clashes: an exact host name wins over a short name, and that over a host
    // name differing in case. Only the first index is searched with the name as written; the
    // others hold or expect upper case.
    for (const auto* index : {&table->byHost, &table->byShort, &table->byHostUpper}) {
        auto it = index->find(index == &table->byHost ? dosName : upper);
        if (it != index->end()) {
            found = table->names[it->second];
            return 0;
        }
    }
    // "NAME." names NAME, whose extension is empty.
    if (dosName.size() > 1 && dosName.back() == '.' && dosName.find('.') == dosName.size() - 1) {
        // Recurses once at most, since the shortened name has no dot left.
        return lookup(dirFd, dosName.substr(0, dosName.size() - 1), found);
    }
    return ENOENT;
}

// The pointer is good only until the next store, which may clear or refill the tables. On nullptr,
// errno holds the reason for lookup to return.
NameCache::Table* NameCache::tableFor(int dirFd) {
    // Taken before the names are read, so a change made during the reading leaves older times in
    // the table, and a later lookup reads the directory again.
    struct stat st {};
    if (::fstat(dirFd, &st) != 0) return nullptr;
    auto it = tables_.find(Key{st.st_dev, st.st_ino});
    if (it != tables_.end() && it->second.generation == gHostChanges &&
        sameTime(it->second.mtime, st.st_mtim) && sameTime(it->second.ctime, st.st_ctim)) {
        return &it->second;
    }
    // Opens the directory anew because dirFd may not be open for reading, as with O_PATH.
    Fd readable(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable.valid()) return nullptr;
    std::vector<HostName> names;
    int err = readNames(readable.get(), names, nullptr);
    if (err != 0) {
        errno = err;
        return nullptr;
    }
    store(st, std::move(names));
    return &tables_.find(Key{st.st_dev, st.st_ino})->second;
}

void NameCache::store(const struct stat& dirStat, std::vector<HostName> names) {
    if (tables_.size() >= kMaxCachedTables) tables_.clear();
    Table& table = tables_[Key{dirStat.st_dev, dirStat.st_ino}];
    // Starting from an empty table also drops the old indexes, whose positions would not fit the
    // new names.
    table = Table{};
    table.mtime = dirStat.st_mtim;
    table.ctime = dirStat.st_ctim;
    table.generation = gHostChanges;
    table.names = std::move(names);
}

bool NameCache::isCurrent(const struct stat& before) const {
    auto it = tables_.find(Key{before.st_dev, before.st_ino});
    return it != tables_.end() && it->second.generation == gHostChanges &&
           sameTime(it->second.mtime, before.st_mtim) && sameTime(it->second.ctime, before.st_ctim);
}

void NameCache::forgetRemoved(int dirFd, const std::string& hostName) {
    struct stat st {};
    if (::fstat(dirFd, &st) != 0) return;
    auto it = tables_.find(Key{st.st_dev, st.st_ino});
    if (it == tables_.end()) return;
    Table& table = it->second;
    std::erase_if(table.names, [&](const HostName& n) { return n.hostName == hostName; });
    // The indexes hold positions in names, and the erase has shifted those, so the next lookup
    // rebuilds them.
    table.indexed = false;
    table.byHost.clear();
    table.byShort.clear();
    table.byHostUpper.clear();
    // Takes over the times and the count as they stand after the deletion. A noteHostChange coming
    // later would make the table stale at once.
    table.mtime = st.st_mtim;
    table.ctime = st.st_ctim;
    table.generation = gHostChanges;
}

void NameCache::buildIndex(Table& table) {
    table.indexed = true;
    for (size_t i = 0; i < table.names.size(); ++i) {
        const HostName& name = table.names[i];
        bool lossless = true;
        std::string dosForm = codepage::fromUtf8(name.hostName, '_', lossless);
        // try_emplace keeps the first entry, so of two names that differ only in case the one
        // listed first is found.
        table.byShort.try_emplace(name.shortName, i);
        // A name that code page 437 cannot express is reachable only by its short name, because
        // its form with '_' could equal another entry's real name.
        if (!lossless) continue;
        table.byHost.try_emplace(dosForm, i);
        table.byHostUpper.try_emplace(codepage::dosUpper(dosForm), i);
    }
}

}  // namespace platform::host
