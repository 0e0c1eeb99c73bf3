#include "platform/Unreached.h"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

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

std::string folderBeyondReach(char letter, const EntryTest& enters, const EntryTest& marks,
                              SearchReads reads) {
    std::string root = std::string(1, letter) + ":\\";
    Volume* volume = files::volumeNamedBy(root);
    if (volume == nullptr) return {};
    // A walk like the others: the volume hears of the folders a few ahead,
    // and that the walk ended, however it ends.
    volume->walkBegins();
    struct EndWalk {
        Volume* volume;
        ~EndWalk() { volume->walkEnds(); }
    } endWalk{volume};
    // Each folder with its parts below the root and its DOS path.
    std::deque<std::pair<PathParts, std::string>> queue;
    queue.emplace_back(PathParts{}, root);
    size_t announced = 0;  // of the queue's folders behind its head
    std::set<std::pair<uint64_t, uint64_t>> listed;
    size_t listings = 0;
    std::vector<VolumeEntry> entries;
    while (!queue.empty() && listings < kMaxUnreachedFolders) {
        auto [parts, dosPath] = std::move(queue.front());
        queue.pop_front();
        if (announced > 0) --announced;
        FolderKey key;
        entries.clear();
        Volume::ListRequest request{
            .dir = parts, .reads = reads, .readsLongNames = false, .key = &key};
        if (volume->list(request, entries) != 0) continue;
        ++listings;
        // A damaged volume's folder may point back at an ancestor.
        if (key.known && !listed.emplace(key.device, key.node).second) continue;
        bool beyondReach = dosPath.size() + 3 > files::kMaxDosPath;
        for (const VolumeEntry& v : entries) {
            SearchEntry entry = searchEntryOf(v);
            if (beyondReach && marks(entry)) return dosPath;
            if (!enters(entry)) continue;
            PathParts below = parts;
            below.push_back(entry.name);
            queue.emplace_back(std::move(below), dosPath + entry.name + "\\");
        }
        for (; announced < std::min(queue.size(), kAnnouncedAhead); ++announced) {
            volume->willList(queue[announced].first, reads);
        }
    }
    return {};
}

}  // namespace platform
