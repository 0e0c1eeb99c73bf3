// What the tree walk keeps while it runs: the queue of directories still to
// be listed and the table of directories already listed. Both hold a few
// bytes a directory, so that a drive of a million files walks in little
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/Files.h"

namespace discovery {

// Heap storage of one queued directory, the unit of the memory tests.
constexpr int64_t kPathNodeBytes = 260;

// First-in first-out list of the directories still to be listed; every
// entry is charged to the heap while it is queued. An entry keeps only its
// name and the number of its parent's path; a parent's path is kept once,
// while any of its subdirectories is queued, and the head's whole path is
// built when it becomes the head.
class PathQueue {
  public:
    PathQueue() = default;
    PathQueue(const PathQueue&) = delete;
    PathQueue& operator=(const PathQueue&) = delete;
    // Releases the charge of every entry still queued, also when a step ends
    // the program.
    ~PathQueue();

    bool empty() const { return head_ == entries_.size(); }
    bool hasSecond() const { return entries_.size() - head_ >= 2; }
    // The head's path (ends in a backslash); valid until the next pop.
    const std::string& headPath() const { return headPath_; }
    // Queues the walk's root, path ending in a backslash, on an empty queue.
    // Charged when the heap can give an entry, else queued all the same.
    void pushRoot(std::string_view path);
    // Queues the subdirectory name of the head. Runs the failed-memory-request
    // report when the heap cannot give an entry.
    void pushSubdirectory(std::string_view name);
    // Drops the head; the next entry becomes the head.
    void pop();
    // Announces the directories queued behind the head (which is being
    // listed) to the file services for reading ahead, in queue order, until
    // `ahead` queued ones are announced: the file services then never hold
    // more than that many. Each is announced with what readsOf says of its
    // path, or with reads when readsOf is empty.
    void announceAhead(
        size_t ahead, platform::SearchReads reads = platform::SearchReads::everything,
        const std::function<platform::SearchReads(const std::string& path)>& readsOf = {});

  private:
    static constexpr uint32_t kNoParent = UINT32_MAX;
    struct Entry {
        uint32_t parent;  // number of the parent's path; kNoParent: the name is the root's path
        uint32_t nameSize : 31;
        uint32_t announced : 1;  // handed to the file services for reading ahead
    };
    // The path of the entry whose name starts at nameAt in names_.
    std::string pathOf(const Entry& entry, size_t nameAt) const;
    std::string_view parentPath(uint32_t number) const;
    // Gives back the storage in front of what is still needed once it is the
    // larger part, so that each byte moves at most about once.
    void compact();

    std::vector<Entry> entries_;
    size_t head_ = 0;      // index of the head in entries_
    std::string names_;    // the names of entries_, one after another
    size_t headName_ = 0;  // where the head's name starts in names_
    std::string headPath_;
    uint32_t headAsParent_ = kNoParent;  // the number of the head's path, once kept
    // The paths of the parents of queued entries, one after another, oldest
    // first; parentAt_[i] is where path number firstParent_ + i starts.
    std::string parentText_;
    std::vector<uint32_t> parentAt_;
    size_t liveParent_ = 0;  // index in parentAt_ of the oldest path still needed
    uint32_t firstParent_ = 0;
    int64_t charged_ = 0;          // entries whose storage the heap is holding
    size_t nextAnnounce_ = 0;      // index of the entry after the last one announced
    size_t nextAnnounceName_ = 0;  // where its name starts in names_
    size_t announced_ = 0;         // queued entries announced
};

// The directories a walk has listed, by what they are on the drive. Per
// drive (volume and device) a flat table of node numbers in open
// addressing, 8 bytes a slot.
class ListedFolders {
  public:
    // True when folder was not listed yet; it is from now on.
    bool insert(const platform::FolderIdentity& folder);

  private:
    struct Drive {
        uint64_t volume = 0;
        uint64_t device = 0;
        std::vector<uint64_t> slots;  // a power of two of them; 0 is a free slot
        size_t count = 0;             // nodes in slots
        bool holdsZero = false;       // node 0, which no slot can hold
    };
    static bool insertNode(Drive& drive, uint64_t node);
    static void grow(Drive& drive);
    std::vector<Drive> drives_;
    size_t lastDrive_ = 0;
};

}  // namespace discovery
