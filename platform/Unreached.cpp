#include "platform/Unreached.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Internal.h"
#include "platform/files/FileSystem.h"

namespace platform {

namespace {

// Folders announced to the volume ahead of the walk, as the tree walk does.
constexpr size_t kAnnouncedAhead = 32;

SearchEntry searchEntryOf(const VolumeEntry& v) {
    SearchEntry e;
    e.name = v.name.str();
    e.attr = v.attr;
    e.sizeWide = v.size;
    e.size = static_cast<int32_t>(v.size);
    e.time = v.time;
    return e;
}

}  // namespace

std::string parentFolderHolding(const std::string& hostFolder, const EntryTest& marks) {
    size_t slash = hostFolder.find_last_of('/');
    if (slash == std::string::npos || hostFolder.size() <= 1) return {};
    std::string parent = slash == 0 ? "/" : hostFolder.substr(0, slash);
    std::string problem;
    std::string root;
    std::unique_ptr<Volume> volume = internal::openFolderVolume(parent, problem, &root);
    if (!volume) return {};
    std::vector<VolumeEntry> entries;
    bool found = false;
    if (volume->list({}, entries) == 0) {
        for (const VolumeEntry& v : entries) {
            if (marks(searchEntryOf(v))) {
                found = true;
                break;
            }
        }
    }
    return found ? root : std::string();
}

namespace {

// What a search's walk of one drive left unlisted, in the order it met the
// folders: each parent path once, the names after it.
//
// Where a folder stands in a breadth-first walk of the whole drive is told
// by the search's own queue. The folders the search queued are numbered in
// queue order (the root 0), which is also the order it lists them in. A
// folder the search did not list, or one below it, stands just before a
// queued one (an even place, twice that number) or is a queued one that
// the search could not list (an odd place, twice its number and one); the
// folders below one that stands just before queued folder k stand just
// before the first folder that k's listing queued: the number of folders
// queued when the search began to list k. Those numbers are kept for the
// places the notes will ask about, which come in rising order.
struct DriveNotes {
    bool walking = false;
    bool ended = false;
    struct Folder {
        uint32_t parentAt;  // in text
        uint32_t nameAt;    // in text
        uint32_t parentSize;
        uint32_t nameSize;
        uint64_t place;        // see above
        uint64_t parentPlace;  // of the folder being listed when it was met
    };
    std::vector<Folder> folders;
    std::string text;
    size_t lastParentAt = 0, lastParentSize = SIZE_MAX;  // none yet
    uint64_t queued = 1;                                 // the root
    uint64_t listed = 0;                                 // folders the walk is done with
    std::vector<uint64_t> asked;                         // folder numbers, rising
    size_t nextAsked = 0;
    std::vector<std::pair<uint64_t, uint64_t>> firstQueued;  // folder number, queued then
    // The place of the first folder below a folder at place.
    uint64_t placeBelow(uint64_t place) const {
        uint64_t k = place / 2;
        auto at = std::lower_bound(firstQueued.begin(), firstQueued.end(),
                                   std::make_pair(k, uint64_t{0}));
        return 2 * (at != firstQueued.end() && at->first == k ? at->second : queued);
    }
    void ask(uint64_t k) {
        if (asked.empty() || asked.back() < k) asked.push_back(k);
    }
};

struct UnreachedNotes {
    std::array<DriveNotes, 26> drives;
};
UnreachedNotes gUnreached;

DriveNotes* notesOf(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return nullptr;
    return &gUnreached.drives[static_cast<size_t>(letter - 'A')];
}

// The folders below one drive's root still to be listed, breadth first: an
// entry keeps its name and where its parent's path starts; each parent's
// path is kept once, and the text nobody needs any more is given back as
// the head moves on.
class FolderQueue {
  public:
    struct Entry {
        uint64_t parentAt;  // in parents_, counted from the start of the walk
        uint32_t nameAt;    // in names_, counted from the start of the walk
        uint32_t parentSize;
        uint32_t nameSize;
        uint32_t level;  // folders between the root and this one, itself included
        uint64_t place;  // in the walk of the whole drive (DriveNotes)
        uint64_t parentPlace;
    };
    bool empty() const { return head_ == entries_.size(); }
    size_t size() const { return entries_.size() - head_; }
    const Entry& at(size_t i) const { return entries_[head_ + i]; }
    // Queues name (empty for the root itself) in the folder parentPath.
    void push(std::string_view parentPath, std::string_view name, uint32_t level,
              uint64_t place = 0, uint64_t parentPlace = 0) {
        if (parentPath.size() != lastParentSize_ ||
            std::string_view(parents_).substr(lastParentAt_ - parentsGone_, lastParentSize_) !=
                parentPath) {
            lastParentAt_ = parentsGone_ + parents_.size();
            lastParentSize_ = parentPath.size();
            parents_.append(parentPath);
        }
        entries_.push_back({lastParentAt_, static_cast<uint32_t>(namesGone_ + names_.size()),
                            static_cast<uint32_t>(lastParentSize_),
                            static_cast<uint32_t>(name.size()), level, place, parentPlace});
        names_.append(name);
    }
    // The DOS path of the i-th queued folder, ending in a backslash.
    std::string pathOf(size_t i) const {
        const Entry& e = at(i);
        std::string path = parents_.substr(e.parentAt - parentsGone_, e.parentSize);
        if (e.nameSize > 0) path.append(names_, e.nameAt - namesGone_, e.nameSize).push_back('\\');
        return path;
    }
    void pop() {
        ++head_;
        if (head_ < 1024 || head_ * 2 < entries_.size()) return;
        // The text in front of the new head is nobody's any more: entries
        // are queued in the order of their parents and names.
        if (empty()) {
            entries_.clear();
            head_ = 0;
            parentsGone_ += parents_.size();
            parents_.clear();
            namesGone_ += names_.size();
            names_.clear();
            lastParentSize_ = SIZE_MAX;
            return;
        }
        const Entry& next = entries_[head_];
        size_t parentCut = next.parentAt - parentsGone_;
        size_t nameCut = next.nameAt - namesGone_;
        parents_.erase(0, parentCut);
        parentsGone_ += parentCut;
        names_.erase(0, nameCut);
        namesGone_ += nameCut;
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<ptrdiff_t>(head_));
        head_ = 0;
    }

  private:
    std::vector<Entry> entries_;
    size_t head_ = 0;
    std::string parents_, names_;
    uint64_t parentsGone_ = 0;  // text given back from the front
    size_t namesGone_ = 0;
    uint64_t lastParentAt_ = 0;
    size_t lastParentSize_ = SIZE_MAX;  // none yet
};

// The folders a walk has listed, by device and node: open addressing, a
// power of two of slots.
class ListedSet {
  public:
    bool insert(uint64_t device, uint64_t node) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        if (placeIn(slots_, {device, node, true})) {
            ++count_;
            return true;
        }
        return false;
    }

  private:
    struct Slot {
        uint64_t device = 0, node = 0;
        bool used = false;
    };
    static bool placeIn(std::vector<Slot>& slots, const Slot& s) {
        size_t mask = slots.size() - 1;
        size_t i = static_cast<size_t>((s.node * 0x9E3779B97F4A7C15ULL) ^ s.device) & mask;
        for (;; i = (i + 1) & mask) {
            if (!slots[i].used) {
                slots[i] = s;
                return true;
            }
            if (slots[i].device == s.device && slots[i].node == s.node) return false;
        }
    }
    void grow() {
        std::vector<Slot> bigger(slots_.empty() ? 64 : slots_.size() * 2);
        for (const Slot& s : slots_) {
            if (s.used) placeIn(bigger, s);
        }
        slots_.swap(bigger);
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

uint32_t levelOf(std::string_view parentPath) {
    // "C:\" is the root's path: a folder in it is on level 1.
    return static_cast<uint32_t>(std::count(parentPath.begin(), parentPath.end(), '\\'));
}

PathParts partsOf(const std::string& dosPath) {
    PathParts parts;
    size_t at = 3;  // after "X:\"
    while (at < dosPath.size()) {
        size_t slash = dosPath.find('\\', at);
        parts.emplace_back(dosPath, at, slash - at);
        at = slash + 1;
    }
    return parts;
}

}  // namespace

void searchWalkBegins(char letter) {
    DriveNotes* notes = notesOf(letter);
    if (notes == nullptr) return;
    *notes = DriveNotes{};
    notes->walking = true;
}

void noteFolderQueued(char letter) {
    DriveNotes* notes = notesOf(letter);
    if (notes != nullptr && notes->walking) ++notes->queued;
}

void noteFolderDone(char letter) {
    DriveNotes* notes = notesOf(letter);
    if (notes == nullptr || !notes->walking) return;
    uint64_t next = ++notes->listed;
    for (; notes->nextAsked < notes->asked.size() && notes->asked[notes->nextAsked] <= next;
         ++notes->nextAsked) {
        if (notes->asked[notes->nextAsked] < next) continue;
        notes->firstQueued.emplace_back(next, notes->queued);
        notes->ask(notes->queued);
    }
}

void noteFolderNotListed(char letter, std::string_view parentPath, std::string_view name,
                         bool queued) {
    DriveNotes* notes = notesOf(letter);
    if (notes == nullptr || !notes->walking) return;
    // A queued one is the latest queued; a refused one stands before the next.
    uint64_t number = queued ? notes->queued - 1 : notes->queued;
    notes->ask(number);
    if (parentPath.size() != notes->lastParentSize ||
        std::string_view(notes->text).substr(notes->lastParentAt, parentPath.size()) !=
            parentPath) {
        notes->lastParentAt = notes->text.size();
        notes->lastParentSize = parentPath.size();
        notes->text.append(parentPath);
    }
    notes->folders.push_back(
        {static_cast<uint32_t>(notes->lastParentAt), static_cast<uint32_t>(notes->text.size()),
         static_cast<uint32_t>(notes->lastParentSize), static_cast<uint32_t>(name.size()),
         2 * number + (queued ? 1 : 0), 2 * notes->listed + 1});
    notes->text.append(name);
}

void searchWalkEnds(char letter) {
    DriveNotes* notes = notesOf(letter);
    if (notes == nullptr || !notes->walking) return;
    notes->walking = false;
    notes->ended = true;
}

void resetUnreachedNotes() {
    gUnreached = UnreachedNotes{};
}

std::string folderBeyondReach(char letter, const EntryTest& enters, const EntryTest& marks,
                              SearchReads reads) {
    std::string root = std::string(1, letter) + ":\\";
    Volume* volume = files::volumeNamedBy(root);
    if (volume == nullptr) return {};
    // Where the walk starts: after a search's whole walk of the drive, at the
    // folders it did not list (everything else it listed, within reach, and
    // found nothing in); otherwise at the root.
    const DriveNotes* notes = notesOf(letter);
    bool fromNotes = notes != nullptr && notes->ended;
    size_t seeds = fromNotes ? notes->folders.size() : 1;
    auto seedParent = [&](size_t i) {
        if (!fromNotes) return std::string_view(root);
        const DriveNotes::Folder& f = notes->folders[i];
        return std::string_view(notes->text).substr(f.parentAt, f.parentSize);
    };
    auto seedName = [&](size_t i) {
        if (!fromNotes) return std::string_view();
        const DriveNotes::Folder& f = notes->folders[i];
        return std::string_view(notes->text).substr(f.nameAt, f.nameSize);
    };
    auto seedLevel = [&](size_t i) { return fromNotes ? levelOf(seedParent(i)) : 0; };
    auto seedPlace = [&](size_t i) { return fromNotes ? notes->folders[i].place : 0; };
    auto seedParentPlace = [&](size_t i) { return fromNotes ? notes->folders[i].parentPlace : 0; };
    if (seeds == 0) return {};
    // A walk like the others: the volume hears of the folders a few ahead,
    // and that the walk ended, however it ends.
    volume->walkBegins();
    struct EndWalk {
        Volume* volume;
        ~EndWalk() { volume->walkEnds(); }
    } endWalk{volume};
    FolderQueue queue;
    size_t nextSeed = 0;
    uint32_t level = 0;
    auto pushSeed = [&] {
        queue.push(seedParent(nextSeed), seedName(nextSeed), seedLevel(nextSeed),
                   seedPlace(nextSeed), seedParentPlace(nextSeed));
        ++nextSeed;
    };
    // The noted folders of a level take their places among the folders the
    // walk reaches there from those noted before, as in a walk of the whole
    // drive; two that stand before the same queued folder go in the order
    // of the folders they were met in.
    auto seedBefore = [&](uint64_t place, uint64_t parentPlace) {
        for (; nextSeed < seeds && seedLevel(nextSeed) == level + 1; pushSeed()) {
            uint64_t at = seedPlace(nextSeed);
            if (at > place || (at == place && parentPlace < seedParentPlace(nextSeed))) return;
        }
    };
    auto seedLevelOf = [&](uint32_t onLevel) {
        level = onLevel;
        while (nextSeed < seeds && seedLevel(nextSeed) == onLevel) pushSeed();
    };
    size_t announced = 0;  // of the queue's folders behind its head
    ListedSet listed;
    size_t listings = 0;
    std::vector<VolumeEntry> entries;
    for (;;) {
        if (queue.empty()) {
            if (nextSeed == seeds) break;
            seedLevelOf(seedLevel(nextSeed));
        } else if (queue.at(0).level > level) {
            seedLevelOf(queue.at(0).level);
        }
        if (listings >= kMaxUnreachedFolders) break;
        uint32_t headLevel = queue.at(0).level;
        uint64_t headPlace = queue.at(0).place;
        std::string dosPath = queue.pathOf(0);
        queue.pop();
        if (announced > 0) --announced;
        PathParts parts = partsOf(dosPath);
        FolderKey key;
        entries.clear();
        Volume::ListRequest request{
            .dir = parts, .reads = reads, .readsLongNames = false, .key = &key};
        if (volume->list(request, entries) != 0) continue;
        ++listings;
        // A damaged volume's folder may point back at an ancestor.
        if (key.known && !listed.insert(key.device, key.node)) continue;
        bool beyondReach = dosPath.size() + 3 > files::kMaxDosPath;
        uint64_t placeBelow = fromNotes ? notes->placeBelow(headPlace) : 0;
        for (const VolumeEntry& v : entries) {
            SearchEntry entry = searchEntryOf(v);
            if (beyondReach && marks(entry)) return dosPath;
            if (!enters(entry)) continue;
            seedBefore(placeBelow, headPlace);
            queue.push(dosPath, entry.name, headLevel + 1, placeBelow, headPlace);
        }
        for (; announced < std::min(queue.size(), kAnnouncedAhead); ++announced) {
            volume->willList(partsOf(queue.pathOf(announced)), reads);
        }
    }
    return {};
}

}  // namespace platform
