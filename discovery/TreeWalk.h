// The breadth-first directory walk that every whole-tree scan shares: a
// queue of directory paths charged to the emulated heap, and four points at
// which the caller adds its own steps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/Files.h"

namespace discovery {

// Heap storage of one queued directory, the unit of the memory tests.
constexpr int64_t kPathNodeBytes = 260;

// One queued directory: its path ends in a backslash.
struct PathNode {
    std::string path;
    std::unique_ptr<PathNode> next;
    bool announced = false;  // handed to the file services for reading ahead
};

// First-in first-out list of the directories still to be listed; every node
// is charged to the heap while it is queued.
class PathQueue {
  public:
    PathQueue() = default;
    PathQueue(const PathQueue&) = delete;
    PathQueue& operator=(const PathQueue&) = delete;
    // Releases every node still queued, also when a step ends the program.
    ~PathQueue();

    bool empty() const { return head_ == nullptr; }
    PathNode& head() { return *head_; }
    bool hasSecond() const { return head_ != nullptr && head_->next != nullptr; }
    // Links a node behind the tail. Runs the failed-memory-request report when
    // the heap cannot give a node and charged is required.
    void push(std::string path, bool mustCharge);
    // Unlinks and releases the head node.
    void pop();
    // Announces the directories queued behind the head (which is being
    // listed) to the file services for reading ahead, in queue order, until
    // `ahead` queued ones are announced: the file services then never hold
    // more than that many.
    void announceAhead(size_t ahead,
                       platform::SearchReads reads = platform::SearchReads::everything);

  private:
    std::unique_ptr<PathNode> head_;
    PathNode* tail_ = nullptr;
    int64_t charged_ = 0;                // nodes whose storage the heap is holding
    PathNode* lastAnnounced_ = nullptr;  // still queued, or nullptr
    size_t announced_ = 0;               // queued nodes announced
};

enum class Admission { admit, skip };
enum class WalkFlow { carryOn, endWalk };

// The caller's four steps; an empty one does nothing. Steps must not start a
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
    // Called once a directory is listed and released.
    std::function<WalkFlow(bool anotherQueued)> afterDirectory;
    // What the steps read of a file entry: the less, the fewer host calls.
    platform::SearchReads reads = platform::SearchReads::everything;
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
