#include "discovery/WalkQueue.h"

#include "platform/base/Heap.h"
#include "platform/console/Program.h"

namespace discovery {

namespace {

// Storage in front of the live part is given back only past this many
// entries (or paths, or bytes of names): small queues never move.
constexpr size_t kCompactFrom = 256;

}  // namespace

PathQueue::~PathQueue() {
    for (; charged_ > 0; --charged_) platform::heapRelease(kPathNodeBytes);
}

void PathQueue::pushRoot(std::string_view path) {
    if (platform::heapTake(kPathNodeBytes)) ++charged_;
    entries_.push_back(Entry{kNoParent, static_cast<uint32_t>(path.size()), 0});
    names_ += path;
    if (entries_.size() - head_ == 1) {
        headName_ = names_.size() - path.size();
        headPath_ = path;
        headAsParent_ = kNoParent;
    }
}

void PathQueue::pushSubdirectory(std::string_view name) {
    if (!platform::heapTake(kPathNodeBytes))
        platform::console::runtimeError(platform::kErrOutOfMemory);
    ++charged_;
    if (headAsParent_ == kNoParent) {
        headAsParent_ = firstParent_ + static_cast<uint32_t>(parentAt_.size());
        parentAt_.push_back(static_cast<uint32_t>(parentText_.size()));
        parentText_ += headPath_;
    }
    entries_.push_back(Entry{headAsParent_, static_cast<uint32_t>(name.size()), 0});
    names_ += name;
}

std::string_view PathQueue::parentPath(uint32_t number) const {
    size_t i = number - firstParent_;
    size_t end = i + 1 < parentAt_.size() ? parentAt_[i + 1] : parentText_.size();
    return std::string_view(parentText_).substr(parentAt_[i], end - parentAt_[i]);
}

std::string PathQueue::pathOf(const Entry& entry, size_t nameAt) const {
    std::string_view name = std::string_view(names_).substr(nameAt, entry.nameSize);
    if (entry.parent == kNoParent) return std::string(name);
    std::string_view parent = parentPath(entry.parent);
    std::string path;
    path.reserve(parent.size() + name.size() + 1);
    path += parent;
    path += name;
    path += '\\';
    return path;
}

void PathQueue::pop() {
    const Entry& old = entries_[head_];
    if (old.announced) --announced_;
    headName_ += old.nameSize;
    ++head_;
    if (charged_ > 0) {
        platform::heapRelease(kPathNodeBytes);
        --charged_;
    }
    headAsParent_ = kNoParent;
    if (empty()) {
        entries_.clear();
        names_.clear();
        parentText_.clear();
        firstParent_ += static_cast<uint32_t>(parentAt_.size());
        parentAt_.clear();
        head_ = headName_ = liveParent_ = 0;
        nextAnnounce_ = nextAnnounceName_ = 0;
        headPath_.clear();
        return;
    }
    const Entry& next = entries_[head_];
    headPath_ = pathOf(next, headName_);
    // Entries are queued by their parents in the order the parents were
    // listed: no entry behind the head has an older parent.
    liveParent_ = next.parent - firstParent_;
    compact();
}

void PathQueue::compact() {
    if (head_ >= kCompactFrom && head_ * 2 >= entries_.size()) {
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(head_));
        nextAnnounce_ = nextAnnounce_ > head_ ? nextAnnounce_ - head_ : 0;
        head_ = 0;
    }
    if (headName_ >= kCompactFrom && headName_ * 2 >= names_.size()) {
        names_.erase(0, headName_);
        nextAnnounceName_ = nextAnnounceName_ > headName_ ? nextAnnounceName_ - headName_ : 0;
        headName_ = 0;
    }
    if (liveParent_ >= kCompactFrom && liveParent_ * 2 >= parentAt_.size()) {
        uint32_t cut = parentAt_[liveParent_];
        parentText_.erase(0, cut);
        parentAt_.erase(parentAt_.begin(),
                        parentAt_.begin() + static_cast<std::ptrdiff_t>(liveParent_));
        for (uint32_t& at : parentAt_) at -= cut;
        firstParent_ += static_cast<uint32_t>(liveParent_);
        liveParent_ = 0;
    }
}

void PathQueue::announceAhead(
    size_t ahead, platform::SearchReads reads,
    const std::function<platform::SearchReads(const std::string& path)>& readsOf) {
    if (empty()) return;
    // Announcing resumes behind the last entry announced while that one is
    // still queued behind the head, else right behind the head.
    size_t i = nextAnnounce_;
    size_t at = nextAnnounceName_;
    if (i <= head_) {
        i = head_ + 1;
        at = headName_ + entries_[head_].nameSize;
    }
    for (; i < entries_.size() && announced_ < ahead; ++i) {
        std::string path = pathOf(entries_[i], at);
        platform::files::announceDirectory(path, readsOf ? readsOf(path) : reads);
        entries_[i].announced = 1;
        ++announced_;
        at += entries_[i].nameSize;
    }
    nextAnnounce_ = i;
    nextAnnounceName_ = at;
}

namespace {

// Spreads node numbers that differ in any bits, low or high, over the
// slots: inode numbers run in sequence, cluster numbers in steps.
size_t slotOf(uint64_t node, size_t mask) {
    uint64_t h = node * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(h ^ (h >> 32)) & mask;
}

}  // namespace

bool ListedFolders::insert(const platform::FolderIdentity& folder) {
    auto same = [&](const Drive& d) {
        return d.volume == folder.volume && d.device == folder.device;
    };
    if (lastDrive_ >= drives_.size() || !same(drives_[lastDrive_])) {
        lastDrive_ = 0;
        while (lastDrive_ < drives_.size() && !same(drives_[lastDrive_])) ++lastDrive_;
        if (lastDrive_ == drives_.size()) {
            drives_.emplace_back();
            drives_.back().volume = folder.volume;
            drives_.back().device = folder.device;
        }
    }
    return insertNode(drives_[lastDrive_], folder.node);
}

bool ListedFolders::insertNode(Drive& drive, uint64_t node) {
    if (node == 0) {
        bool added = !drive.holdsZero;
        drive.holdsZero = true;
        return added;
    }
    // At most three quarters full, so that a probe ends soon.
    if ((drive.count + 1) * 4 > drive.slots.size() * 3) grow(drive);
    size_t mask = drive.slots.size() - 1;
    for (size_t i = slotOf(node, mask);; i = (i + 1) & mask) {
        if (drive.slots[i] == node) return false;
        if (drive.slots[i] == 0) {
            drive.slots[i] = node;
            ++drive.count;
            return true;
        }
    }
}

void ListedFolders::grow(Drive& drive) {
    std::vector<uint64_t> old = std::move(drive.slots);
    drive.slots.assign(old.empty() ? 16 : old.size() * 2, 0);
    size_t mask = drive.slots.size() - 1;
    for (uint64_t node : old) {
        if (node == 0) continue;
        size_t i = slotOf(node, mask);
        while (drive.slots[i] != 0) i = (i + 1) & mask;
        drive.slots[i] = node;
    }
}

}  // namespace discovery
