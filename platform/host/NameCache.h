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

#include "platform/host/DirHandles.h"
#include "platform/host/DirectoryReading.h"
#include "platform/host/HostState.h"
#include "platform/names/ShortNames.h"

namespace platform::host {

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
    // A cache with a shared one keeps no tables of its own and looks names up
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
    // The folders this cache's thread opened last during a walk.
    DirHandles handles;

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
