// Host directories as HostVolume reads them: an owning file descriptor, one
// pass over a directory's entries, the attribute byte and DOS time of an
// entry, and a cache of each directory's names and 8.3 names so that a path
// can be resolved without reading every directory on it again.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::host {

// An owned file descriptor, closed on destruction.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();

  private:
    int fd_ = -1;
};

// One visible entry of a host directory (regular files and directories only;
// symbolic links, devices, sockets and fifos are never visible).
struct HostName {
    std::string hostName;   // as on the host (UTF-8)
    std::string shortName;  // its 8.3 name or alias
    bool isDirectory = false;
};

// True when name can be handed to an *at call as one component: not empty,
// not "." or "..", no '/' and no NUL.
bool isPlainName(const std::string& name);

// Reads the visible entries of the directory dirFd (open for reading, not
// O_PATH) in one pass and gives them their 8.3 names. When stats is not null it gets each entry's
// fstatat result, in the same order. Returns an errno (0 on success).
int readNames(int dirFd, std::vector<HostName>& out, std::vector<struct stat>* stats);

// The attribute byte of an entry: user.DOSATTRIB when it holds one (the
// directory bit still from the host), else 0x10 or 0x20 plus 0x01 when the
// owner may not write.
uint8_t attributeOf(int dirFd, const std::string& hostName, const struct stat& st);

// Decodes a user.DOSATTRIB value: "0x.." text (a NUL may follow) or Samba's
// binary form (a NUL, then a version and its info record). False when the
// value holds no attribute.
bool decodeDosAttrib(const std::string& value, uint8_t& attr);

// True when the entry has a user.DOSATTRIB attribute, whatever it holds.
bool hasDosAttrib(int dirFd, const std::string& hostName);
// Stores attr as user.DOSATTRIB on the open file fd in the text form
// as Samba writes it ("0x22"). Returns an errno (0 on success).
int writeDosAttrib(int fd, uint8_t attr);

// The packed DOS date (high word) and time of a host time, in local time.
uint32_t dosTimeOf(const struct timespec& when);
// The host time of a packed DOS date and time read as local time.
struct timespec hostTimeOf(uint32_t dosTime);

// Notes that this program changed some host directory (created, deleted or
// renamed an entry), so that every cached name table is read again.
void noteHostChange();
// The number of changes noted so far; safe to read from any thread.
uint64_t hostChanges();

// Each host directory's names, looked up by DOS name: first the host name
// as written, then the 8.3 name, then the host name in any case. A table is
// used only while the directory's change times are those it was read at and
// the program has changed no directory since.
class NameCache {
  public:
    // The entry dosName (code page 437) names in dirFd. Returns 0 and sets
    // found, or an errno (ENOENT when there is no such entry).
    int lookup(int dirFd, const std::string& dosName, HostName& found);
    // Replaces the table of the directory with names just read from it.
    void store(const struct stat& dirStat, std::vector<HostName> names);
    // True when the table of dirFd (stat before) is current: what the
    // program knows of the directory's 8.3 names is what the host holds.
    bool isCurrent(const struct stat& before) const;
    // After the program deleted hostName from the directory dirFd whose
    // table was current: takes the name out and keeps the table, so that
    // the other entries keep their 8.3 names, as on DOS, where deleting a
    // file renames no other (a walk deletes entry after entry by the names
    // its listing gave). Call after noteHostChange.
    void forgetRemoved(int dirFd, const std::string& hostName);

  private:
    struct Table {
        struct timespec mtime {};
        struct timespec ctime {};
        uint64_t generation = 0;
        std::vector<HostName> names;
        // Built at the first lookup: most listed directories are never
        // looked up in.
        bool indexed = false;
        std::unordered_map<std::string, size_t> byHost, byShort, byHostUpper;
    };
    static void buildIndex(Table& table);
    struct Key {
        dev_t dev;
        ino_t ino;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<uint64_t>()(k.ino ^ (k.dev << 20));
        }
    };
    Table* tableFor(int dirFd);
    std::unordered_map<Key, Table, KeyHash> tables_;
};

}  // namespace platform::host
