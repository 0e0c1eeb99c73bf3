#include "platform/host/NameCache.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host/Fd.h"
#include "platform/names/CodePage.h"
#include "platform/names/ShortNames.h"

namespace platform::host {

namespace {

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

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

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
    if (seen_ != hostChanges()) {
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
    seen_ = hostChanges();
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
    if (seen_ != hostChanges()) dropAll();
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
    if (current && seen_ == hostChanges()) {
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
    bool inStep = seen_ == hostChanges();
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
            seen_ = hostChanges();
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
            seen_ = hostChanges();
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
    seen_ = hostChanges();
}

}  // namespace platform::host
