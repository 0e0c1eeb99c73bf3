#include "discovery/TreeWalk.h"

#include <optional>
#include <unordered_set>

#include "platform/base/Heap.h"
#include "platform/console/Console.h"
#include "platform/console/Program.h"

namespace discovery {

PathQueue::~PathQueue() {
    // Unlink one node at a time: a long chain must not recurse in the
    // destructors of its links.
    while (head_ != nullptr) pop();
}

void PathQueue::push(std::string path, bool mustCharge) {
    if (platform::heapTake(kPathNodeBytes)) {
        ++charged_;
    } else if (mustCharge) {
        platform::console::runtimeError(platform::kErrOutOfMemory);
    }
    auto node = std::make_unique<PathNode>();
    node->path = std::move(path);
    PathNode* raw = node.get();
    if (tail_ == nullptr) {
        head_ = std::move(node);
    } else {
        tail_->next = std::move(node);
    }
    tail_ = raw;
}

void PathQueue::announceAhead(size_t ahead, platform::SearchReads reads) {
    PathNode* next = lastAnnounced_ != nullptr ? lastAnnounced_->next.get()
                     : head_ != nullptr        ? head_->next.get()
                                               : nullptr;
    for (; next != nullptr && announced_ < ahead; next = next->next.get()) {
        platform::files::announceDirectory(next->path, reads);
        next->announced = true;
        lastAnnounced_ = next;
        ++announced_;
    }
}

void PathQueue::pop() {
    if (head_->announced) --announced_;
    if (lastAnnounced_ == head_.get()) lastAnnounced_ = nullptr;
    std::unique_ptr<PathNode> old = std::move(head_);
    head_ = std::move(old->next);
    if (head_ == nullptr) tail_ = nullptr;
    if (charged_ > 0) {
        platform::heapRelease(kPathNodeBytes);
        --charged_;
    }
}

bool isSubdirectory(const platform::SearchEntry& entry) {
    if (entry.attr != platform::kAttrDirectory &&
        entry.attr != (platform::kAttrDirectory | platform::kAttrHidden)) {
        return false;
    }
    return entry.name != "." && entry.name != "..";
}

namespace {

// The directories a walk has listed, by what they are on the drive: a
// folder reached again by another path (a damaged image's entry pointing
// back at an ancestor, a host bind mount) is not listed twice, so no walk
// can loop and no total counts a folder twice.
struct FolderHash {
    size_t operator()(const platform::FolderIdentity& f) const {
        // Nodes and clusters are what tell folders apart; the rest is mixed
        // in so that two drives' folders do not pile up in one bucket.
        uint64_t h = f.node * 0x9E3779B97F4A7C15ULL;
        h ^= (f.device + (f.volume << 32)) * 0xC2B2AE3D27D4EB4FULL;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};
using ListedFolders = std::unordered_set<platform::FolderIdentity, FolderHash>;

// Lists one directory: steps 2 to 4 of the walk for the queue's head.
void listDirectory(PathQueue& queue, const WalkSteps& steps, ListedFolders& listed) {
    const std::string& current = queue.head().path;
    // A walk writes little or nothing while it works: Ctrl-Break is looked
    // for here, at every directory and entry.
    platform::console::pollBreak();
    if (!platform::files::findFirst(current + "*.*", platform::kAttrAnyEntry, steps.reads)) return;
    if (std::optional<platform::FolderIdentity> folder = platform::files::searchedFolder();
        folder && !listed.insert(*folder).second) {
        return;
    }
    for (;;) {
        const platform::SearchEntry& entry = platform::files::foundEntry();
        if (isSubdirectory(entry) &&
            (!steps.admitSubdirectory ||
             steps.admitSubdirectory(entry, current) == Admission::admit)) {
            // Only the root goes unchecked; a node the caller admitted must
            // really be taken from the heap. The path is never cut (a cut
            // path could name another folder): one too long for the file
            // services simply lists nothing.
            queue.push(current + entry.name + "\\", true);
        }
        if (steps.visitEntry) steps.visitEntry(entry, current);
        platform::console::pollBreak();
        if (!platform::files::findNext()) return;
        if (steps.stopListing && steps.stopListing()) return;
    }
}

Admission memoryTest(std::string_view message) {
    if (platform::heapFreeSpace() >= kPathNodeBytes) return Admission::admit;
    platform::console::writeLine(message);
    platform::console::endProgram(0);
}

}  // namespace

namespace {

// Directories announced for reading ahead at any time: enough to keep the
// file services' workers busy, few enough that memory does not grow with
// the tree.
constexpr size_t kReadAhead = 32;

// Ends the reading ahead of the walk's directories however the walk ends.
struct ReadAheadScope {
    ReadAheadScope() { platform::files::beginReadAhead(); }
    ReadAheadScope(const ReadAheadScope&) = delete;
    ReadAheadScope& operator=(const ReadAheadScope&) = delete;
    ~ReadAheadScope() { platform::files::endReadAhead(); }
};

}  // namespace

void walkTree(std::string_view rootPath, const WalkSteps& steps) {
    ReadAheadScope readAhead;
    PathQueue queue;
    ListedFolders listed;
    // The root is taken without a memory test. When the heap cannot even give
    // it, the walk still runs with the root uncharged: the tests before every
    // queued subdirectory keep their meaning.
    queue.push(std::string(rootPath), false);
    while (!queue.empty()) {
        listDirectory(queue, steps, listed);
        queue.announceAhead(kReadAhead, steps.reads);
        bool anotherQueued = queue.hasSecond();
        queue.pop();
        if (steps.afterDirectory && steps.afterDirectory(anotherQueued) == WalkFlow::endWalk) {
            return;
        }
    }
}

Admission memoryTestOfSizeWalks() {
    return memoryTest("Allocation error!");
}

Admission memoryTestOfWinIniSearch() {
    return memoryTest("Allocation error");
}

}  // namespace discovery
