// Host directories as HostVolume reads them: an owning file descriptor, one
// pass over a directory's entries, the attribute byte and DOS time of an
// entry, and a cache of each directory's names and 8.3 names so that a path
// can be resolved without reading every directory on it again.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/Volume.h"
#include "platform/names/ShortNames.h"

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
    // Set when the entry comes from a table made by a listing that read its
    // attribute byte: the byte, and the status change time it was read at.
    // While the entry's change time is still that, neither its permissions
    // nor its extended attributes have changed, so the byte still holds.
    bool listed = false;
    uint8_t listedAttr = 0;
    int64_t listedChange = 0;
    // Its place in the table that gave it, so that a change made right after
    // need not look it up again (kNoPlace: none).
    static constexpr uint32_t kNoPlace = 0xFFFFFFFF;
    uint32_t place = kNoPlace;
    dev_t placeDevice = 0;  // the directory of that table
    ino_t placeNode = 0;
};

// A status change time as one number (nanoseconds), to compare with a
// HostName's listedChange.
inline int64_t changeTimeOf(const struct stat& st) {
    return static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// A directory's visible entries in the order the host lists them: the host
// names in one block of text, the 8.3 names packed beside them. A folder of
// tens of thousands of files costs a few dozen bytes an entry.
class DirNames {
  public:
    size_t size() const { return entries_.size(); }
    std::string_view hostName(size_t i) const {
        const Entry& e = entries_[i];
        return std::string_view(blocks_[e.at >> 16].get() + (e.at & 0xFFFF), e.length);
    }
    std::string_view shortName(size_t i) const { return entries_[i].shortName.view(); }
    bool isDirectory(size_t i) const { return (entries_[i].flags & kDirectory) != 0; }
    bool removed(size_t i) const { return (entries_[i].flags & kRemoved) != 0; }
    HostName entry(size_t i) const;
    // Entry i's attribute byte as a listing read it, at status change time
    // changeTime (see HostName::listed).
    // setListed may be called from several threads at once, for separate
    // entries, once prepareListed has made room for count entries.
    void prepareListed(size_t count);
    void setListed(size_t i, int64_t changeTime, uint8_t attr);
    // Entry j of from as listed, for entry i.
    void copyListed(size_t i, const DirNames& from, size_t j);
    void setDirectory(size_t i, bool isDirectory) {
        entries_[i].flags = static_cast<uint8_t>((entries_[i].flags & ~kDirectory) |
                                                 (isDirectory ? kDirectory : 0));
    }
    // Adds an entry; its 8.3 name is set by nameAll (or by the caller).
    size_t add(std::string_view hostName, bool isDirectory);
    void setShortName(size_t i, const names::PackedName& name) { entries_[i].shortName = name; }
    // Gives every entry not removed the 8.3 name a fresh reading gives it.
    void nameAll();
    // Gives back the room the growing left spare.
    void shrink() {
        entries_.shrink_to_fit();
        if (changeTimes_.size() > entries_.size()) changeTimes_.resize(entries_.size());
        changeTimes_.shrink_to_fit();
    }
    // Marks entry i gone; it keeps its place so that indexes stay valid.
    void remove(size_t i) {
        entries_[i].flags |= kRemoved;
        ++removedCount_;
    }
    size_t removedCount() const { return removedCount_; }

  private:
    static constexpr uint8_t kDirectory = 1, kRemoved = 2, kListed = 4;
    struct Entry {
        uint32_t at = 0;
        uint16_t length = 0;
        uint8_t flags = 0;
        uint8_t attr = 0;  // when kListed
        names::PackedName shortName;
    };
    // The host names, in blocks that are never moved (128 bytes, doubling
    // up to 64 KiB): a wide folder's names grow without being copied to ever
    // larger blocks, a small folder's take little. An entry's place is its
    // block number in the high half and the offset in the low.
    std::vector<std::unique_ptr<char[]>> blocks_;
    uint32_t used_ = 0;  // in the last block
    uint32_t room_ = 0;  // size of the last block
    std::vector<Entry> entries_;
    // Beside entries_ once a listing gives one entry an attribute byte: the
    // change time each was read at (entries added later have none).
    std::vector<int64_t> changeTimes_;
    size_t removedCount_ = 0;
};

// What a listing needs of each entry beyond its name and kind: the status of
// directories always (their attribute byte decides the walk), that of files
// for sizes and times, their extended attribute for the attribute byte.
enum class Detail : uint8_t { kinds, sizes, everything };  // as SearchReads

// True when name can be handed to an *at call as one component: not empty,
// not "." or "..", no '/' and no NUL.
bool isPlainName(const std::string& name);

// True when a host entry spelt exactly dosName, if there is one, is the entry
// dosName names: an upper-case ASCII 8.3 name sorts before every other
// spelling of it and so always keeps that name as its own. Any other name
// may be another entry's 8.3 name, or a host name in another case, and is
// looked up in the directory's names.
bool ownsItsName(std::string_view dosName);

// Reads the visible entries of the directory dirFd (open for reading, not
// O_PATH) in one pass and gives them their 8.3 names. When listing is not
// null, one entry is appended to it for each of them, in the same order,
// with the size, time and attribute byte as far as detail asks (directories
// always); their names are the caller's to fill. Returns an errno (0 on
// success).
int readNames(int dirFd, DirNames& out, std::vector<VolumeEntry>* listing,
              Detail detail = Detail::everything);

// readNames into one record per entry, for the few callers that walk a
// directory's names once; stats, when given, gets each entry's status.
int readNames(int dirFd, std::vector<HostName>& out, std::vector<struct stat>* stats);

// The attribute byte of an entry: user.DOSATTRIB when it holds one (the
// directory bit still from the host), else 0x10 or 0x20 plus 0x01 when the
// owner may not write.
uint8_t attributeOf(int dirFd, const std::string& hostName, const struct stat& st);
uint8_t attributeOf(int dirFd, const char* hostName, mode_t mode);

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
// renamed an entry), so that every cached name table and listing read ahead
// is read again; the cache that made the change keeps its own tables right.
void noteHostChange();
// The number of changes noted so far; safe to read from any thread.
uint64_t hostChanges();

// The directories on the way to the last one a cache's thread opened, kept
// open during a walk so that the next folder is opened from its parent (or
// the nearest ancestor it shares), not from the drive root.
struct DirChain {
    std::vector<std::string> parts;  // as the path gave them
    std::vector<Fd> fds;             // fds[i] is the directory parts[0..i]
    uint64_t epoch = 0;
    uint64_t changes = 0;  // folders moved before it was begun
};
// A walk begins or ends: chains are trusted only in between, and only while
// the program moves no folder (noteFolderMoved).
void walkBegins();
void walkEnds();
bool walking();
bool chainCurrent(const DirChain& chain);
void noteFolderMoved();
void restartChain(DirChain& chain);

// Each host directory's names, looked up by DOS name as the directory search
// matches it: first the 8.3 name, then the host name in any case (of several
// such, the one with the lowest 8.3 name, which the search reports first).
// Every service resolves through it, so a name never reaches another entry
// than the one a search for it shows. A table is
// used only while the directory's change times are those it was read at and
// nothing but this cache's own changes has happened since; those it applies
// to the table, so that deleting or creating files one after another in a
// large directory never reads the directory again.
class NameCache {
  public:
    // A cache with a shared one keeps only its own chain and looks names up
    // in the shared tables: read-ahead workers resolve the walk's folders in
    // the tables the walk's own listings left, instead of each reading every
    // parent again.
    explicit NameCache(NameCache* shared = nullptr) : shared_(shared) {}
    NameCache(const NameCache&) = delete;
    NameCache& operator=(const NameCache&) = delete;
    // The entry dosName (code page 437) names in dirFd. Returns 0 and sets
    // found, or an errno (ENOENT when there is no such entry).
    // fromTable, when given, tells whether a current table answered.
    int lookup(int dirFd, const std::string& dosName, HostName& found, bool* fromTable = nullptr);
    // lookup when the directory has a current table: true, with rc 0 and
    // found set or rc ENOENT; false when there is none (nothing read).
    bool lookupInTable(int dirFd, const std::string& dosName, HostName& found, int& rc);
    // The same with the directory's status as the caller read it, just now
    // (fresh) or before a batch of this program's own changes in the folder,
    // so that the batch reads it once. whole tells whether a whole table
    // answered (not only its folders' names).
    bool lookupInTable(int dirFd, const struct stat& dirStat, bool fresh,
                       const std::string& dosName, HostName& found, int& rc, bool& whole);
    // Drops the directory's table: it is about to be read again.
    void forget(const struct stat& dirStat);
    // Replaces the table of the directory with names just read from it.
    void store(const struct stat& dirStat, DirNames names);
    // The program is about to change the entries of dirFd: when its table
    // is current, the change can be applied to it afterwards.
    struct Change {
        int dirFd = -1;
        bool tracked = false;
        uint32_t place = HostName::kNoPlace;
        // The directory, when the lookup told it: its times are then taken
        // at the next lookup instead of right after the change.
        bool keyKnown = false;
        dev_t device = 0;
        ino_t node = 0;
    };
    // current: a lookup in dirFd's table has just found it current; found:
    // the entry that lookup gave, which a removal takes out.
    Change beginChange(int dirFd, bool current = false, const HostName* found = nullptr);
    // hostName was removed from, or added to, the directory of change (a
    // failed step: done false). Notes the host change either way.
    void endChange(const Change& change, std::string_view hostName, bool added, bool isDirectory,
                   bool done);
    // The path this cache's thread opened last.
    DirChain chain;

  private:
    // Entry numbers in open addressing, by one of the three keys. Each slot
    // keeps a byte of its key's hash beside it, so that a lookup reads the
    // entries of the chain it walks only where that byte matches: their
    // names lie far apart in memory.
    struct Index {
        std::vector<uint32_t> slots;
        std::vector<uint8_t> tags;
        // size slots, all free (a power of two; 0 for no index).
        void reset(size_t size);
        void place(size_t hash, uint32_t i);
    };
    struct Table {
        struct timespec mtime {};
        struct timespec ctime {};
        uint64_t stamp = 0;    // when stored, for the order of leaving
        bool through = false;  // holds directories
        size_t counted = 0;    // entries counted in throughEntries_
        DirNames names;
        // Built at the first lookup: most listed directories are never
        // looked up in. byHostUpper only at the first that needs it.
        bool indexed = false;
        Index byHost, byShort, byHostUpper;
        // Code page 437 forms of the non-ASCII host names that have one.
        std::unordered_map<uint32_t, std::string> dosForms;
        // This program changed the directory since mtime and ctime were
        // read, and its change had ended by changedBy (the host's clock):
        // times no later than that, and not before the table's, are the
        // change's own.
        bool awaiting = false;
        struct timespec changedBy {};
    };
    static bool ownChangeTimes(const Table& table, const struct stat& dirStat);
    enum class Key { host, shortName, hostUpper };
    static void buildIndex(Table& table);
    // Makes byHostUpper when it is not made yet.
    static void indexUpper(Table& table);
    static void indexEntry(Table& table, uint32_t i);
    static bool dosFormOf(const Table& table, uint32_t i, std::string_view& form);
    static uint32_t find(const Table& table, Key key, std::string_view text);
    struct DirKey {
        dev_t dev;
        ino_t ino;
        bool operator==(const DirKey&) const = default;
    };
    struct DirKeyHash {
        size_t operator()(const DirKey& k) const {
            return std::hash<uint64_t>()(k.ino ^ (k.dev << 20));
        }
    };
    // fresh: dirStat was read just now. One read before a batch of this
    // program's own changes leaves a table that awaits their times as it is.
    Table* current(const struct stat& dirStat, bool fresh = true);
    // Looks dosName up in the directory's table when it has a current one
    // (false when not); rc is then 0 or ENOENT. whole, when given, tells
    // whether a whole table answered (not only its folders' names).
    bool findInTable(int dirFd, const struct stat& dirStat, const std::string& dosName,
                     HostName& found, int& rc, bool* whole = nullptr, bool fresh = true);
    // What is kept of a table of a directory that holds directories when it
    // leaves for room: its folders' 8.3 names, sorted, each followed by the
    // offset of its host name in the text after them. A breadth-first walk
    // opens every folder of a level by the 8.3 name its listing gave while
    // the level's whole tables no longer fit; these answer exactly that
    // question, so that the walk never reads a parent again.
    struct Folders {
        struct timespec mtime {};
        struct timespec ctime {};
        uint64_t stamp = 0;
        uint32_t count = 0;
        std::unique_ptr<char[]> data;
    };
    struct FolderSlot {
        names::PackedName shortName;
        uint32_t hostAt;  // in the text after the slots; the next slot's ends it
    };
    void keepFolders(const DirKey& key, const Table& table);
    void dropFolders(const DirKey& key);
    // The directory's folder names when they are current and one of them is
    // the 8.3 name dosName exactly.
    bool findFolder(const struct stat& dirStat, const std::string& dosName, HostName& found);
    std::unordered_map<DirKey, Folders, DirKeyHash> folders_;
    std::deque<std::pair<DirKey, uint64_t>> folderOrder_;
    size_t folderUnits_ = 0;  // folders kept, plus a few for each directory
    NameCache* shared_ = nullptr;
    // Set once a directory's times after this program's change were not
    // its own: from then on they are read right after each change.
    bool eagerTimes_ = false;
    std::recursive_mutex mutex_;  // the tables, when workers share them
    std::unordered_map<DirKey, Table, DirKeyHash> tables_;
    uint64_t seen_ = 0;  // hostChanges() the tables account for
    uint64_t stamps_ = 0;
    size_t throughEntries_ = 0;  // entries in the tables of throughOrder_
    std::deque<std::pair<DirKey, uint64_t>> throughOrder_, leafOrder_;
    void dropAll();
    void eraseTable(std::unordered_map<DirKey, Table, DirKeyHash>::iterator it);
};

}  // namespace platform::host
