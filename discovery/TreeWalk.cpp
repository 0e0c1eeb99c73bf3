#include "discovery/TreeWalk.h"

#include <optional>

#include "platform/base/Heap.h"
#include "platform/console/Console.h"
#include "platform/console/Program.h"

namespace discovery {

bool isSubdirectory(const platform::SearchEntry& entry) {
    if (entry.attr != platform::kAttrDirectory &&
        entry.attr != (platform::kAttrDirectory | platform::kAttrHidden)) {
        return false;
    }
    return entry.name != "." && entry.name != "..";
}

namespace {

// Lists one directory: steps 2 to 4 of the walk for the queue's head.
void listDirectory(PathQueue& queue, const WalkSteps& steps, ListedFolders& listed) {
    const std::string& current = queue.headPath();
    // A walk writes little or nothing while it works: Ctrl-Break is looked
    // for here, at every directory and entry.
    platform::console::pollBreak();
    platform::SearchReads reads = steps.readsOf ? steps.readsOf(current) : steps.reads;
    if (!platform::files::findFirst(current + "*.*", platform::kAttrAnyEntry, reads)) return;
    // A folder reached again by another path (a damaged image's entry
    // pointing back at an ancestor, a host bind mount) is not listed twice,
    // so no walk can loop and no total counts a folder twice.
    if (std::optional<platform::FolderIdentity> folder = platform::files::searchedFolder();
        folder && !listed.insert(*folder)) {
        if (steps.skipListed) steps.skipListed(current);
        return;
    }
    if (steps.beginDirectory) steps.beginDirectory(current);
    for (;;) {
        const platform::SearchEntry& entry = platform::files::foundEntry();
        if (isSubdirectory(entry)) {
            if (!steps.admitSubdirectory ||
                steps.admitSubdirectory(entry, current) == Admission::admit) {
                // Only the root goes unchecked; a node the caller admitted
                // must really be taken from the heap. The path is never cut
                // (a cut path could name another folder): one too long for
                // the file services simply lists nothing.
                queue.pushSubdirectory(entry.name);
                // Its path, a backslash, "*.*".
                bool tooLong =
                    current.size() + entry.name.size() + 4 > platform::files::kMaxDosPath;
                if (tooLong && steps.notListed) steps.notListed(entry, current, true);
            } else if (steps.notListed) {
                steps.notListed(entry, current, false);
            }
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
    queue.pushRoot(rootPath);
    while (!queue.empty()) {
        listDirectory(queue, steps, listed);
        queue.announceAhead(kReadAhead, steps.reads, steps.readsOf);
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
