// The folders a walk's thread opened last, kept open by path so that the
// next folder is opened with one openat from its parent's descriptor. Each
// thread that lists for a walk (the walk's own, every read-ahead worker)
// keeps its own few.
//
// A breadth-first walk lists a level's folders in the order it listed their
// parents, a few of them at a time on each reader: most folders are opened
// from a parent that a sibling's opening or the parent's own listing has
// just left here. Opening every folder from the drive root costs an O_PATH
// open and a status call for each folder on the way. The handles are the
// thread's own rather than one table for all readers: shared, every
// reader's openat and status call went through the same few open
// directories and one lock, and the start-up on 15 CPUs took a quarter
// longer (114 against 91 ms on a tree of 100,000 files) although it made
// fewer calls.
//
// Every descriptor here was opened component by component from the root
// with O_NOFOLLOW, so a folder swapped for a symbolic link is never
// followed: a handle kept from before the swap still names the folder that
// was there, inside the drive. Handles are trusted only while a walk is on
// and the program has moved no folder (HostState); the drive drops them when
// its walk ends. A folder another program moves out of the drive during a
// walk is reached through a handle kept from before, as through any open
// descriptor, until the walk ends.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/base/Volume.h"
#include "platform/host/Fd.h"

namespace platform::host {

class DirHandles {
  public:
    DirHandles();
    DirHandles(const DirHandles&) = delete;
    DirHandles& operator=(const DirHandles&) = delete;
    // The folder named by the first depth parts of path, when it is kept and
    // the handles are current; it stays open while the caller holds it.
    std::shared_ptr<const Fd> find(const PathParts& path, size_t depth);
    // Keeps fd as the folder named by the first depth parts of path, in place
    // of the one longest unused when there is no room. generation is
    // walkGeneration() from before fd was opened: a folder moved since, the
    // descriptor may no longer be at that path, and it is not kept.
    void keep(const PathParts& path, size_t depth, std::shared_ptr<const Fd> fd,
              uint64_t generation);
    // Closes every handle (those a caller still holds close when he lets go).
    void clear();

  private:
    struct Kept {
        std::shared_ptr<const Fd> fd;
        std::list<std::string>::iterator use;
    };
    static std::string keyOf(const PathParts& path, size_t depth);
    // Drops everything when a walk ended or a folder moved since it was kept.
    void checkCurrent();

    std::mutex mutex_;
    size_t capacity_;
    uint64_t generation_ = 0;
    std::unordered_map<std::string, Kept> kept_;
    std::list<std::string> uses_;  // the latest used first
};

}  // namespace platform::host
