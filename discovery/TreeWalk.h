// The breadth-first directory walk that every whole-tree scan shares: a
// queue of directories charged to the emulated heap (discovery/WalkQueue.h),
// and five points at which the caller adds its own steps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "discovery/WalkQueue.h"
#include "platform/files/Files.h"

namespace discovery {

enum class Admission { admit, skip };
enum class WalkFlow { carryOn, endWalk };

// The caller's five steps; an empty one does nothing. Steps must not start a
// directory search of their own: the walk's listing is in progress.
struct WalkSteps {
    // Called for each entry that counts as a subdirectory, before it is queued.
    std::function<Admission(const platform::SearchEntry& entry, const std::string& currentPath)>
        admitSubdirectory;
    // Called for every listed entry, "." and ".." included.
    std::function<void(const platform::SearchEntry& entry, const std::string& currentPath)>
        visitEntry;
    // Asked after each further entry of the current directory; true cuts its listing.
    std::function<bool()> stopListing;
    // Called for each subdirectory the walk will not list: one the caller
    // refused, and one queued whose listing pattern (its path and "*.*") is
    // too long for the file services.
    // queued: the walk queued it (it is too long); otherwise it was refused.
    std::function<void(const platform::SearchEntry& entry, const std::string& currentPath,
                       bool queued)>
        notListed;
    // Called once a directory is listed and released.
    std::function<WalkFlow(bool anotherQueued)> afterDirectory;
    // What the steps read of a file entry: the less, the fewer host calls.
    platform::SearchReads reads = platform::SearchReads::everything;
    // When set, what they read of the entries of the directory at a path,
    // in place of `reads`: a walk can read more in a few subtrees only.
    std::function<platform::SearchReads(const std::string& path)> readsOf;
    // Called once a directory's listing has begun, before its first entry.
    std::function<void(const std::string& path)> beginDirectory;
    // Called for a directory that is not listed because the walk listed the
    // same folder already, by another path.
    std::function<void(const std::string& path)> skipListed;
};

// True for an entry the walk follows: attribute byte exactly 0x10 or 0x12,
// and neither "." nor "..".
bool isSubdirectory(const platform::SearchEntry& entry);

// Walks the tree below rootPath (ends in a backslash) breadth-first.
void walkTree(std::string_view rootPath, const WalkSteps& steps);

// The memory test of the walks that add up sizes (the junk sweep, the system
// size): below one node of free heap, "Allocation error!" and exit 0.
Admission memoryTestOfSizeWalks();
// The memory test of the WIN.INI search: the same with "Allocation error".
Admission memoryTestOfWinIniSearch();

}  // namespace discovery
