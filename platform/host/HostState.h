// What the host drive keeps across its directories and threads: the changes
// this program made to host directories, and whether a walk is on. One
// record for the whole room, read by the read-ahead workers too.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/Fd.h"

namespace platform::host {

// What the host drive keeps across its directories, in one record. The
// read-ahead workers read it too, hence atomics.
struct HostCounters {
    // Counts the directory changes this program made; name tables read
    // before the latest change are stale.
    std::atomic<uint64_t> changes{0};
    // Whether a walk is on, and how many have ended: the descriptors a chain
    // keeps are trusted only within the walk that opened them.
    std::atomic<bool> walking{false};
    std::atomic<uint64_t> walkEpoch{0};
    // Folders this program renamed: a kept descriptor may then no longer be
    // at its path. Files coming and going leave the folders where they are.
    std::atomic<uint64_t> folderMoves{0};
    // The kernel answered that it has no getxattrat (below).
    std::atomic<bool> noGetxattrat{false};
};
extern HostCounters gHost;

// Notes that this program changed some host directory (created, deleted or
// renamed an entry), so that every cached name table and listing read ahead
// is read again; the cache that made the change keeps its own tables right.
void noteHostChange();
// The number of changes noted so far; safe to read from any thread.
uint64_t hostChanges();

// The directories on the way to the last one a cache's thread opened, kept
// open during a walk so that the next folder is opened from its parent (or
// the nearest ancestor it shares), not from the drive root.
struct DirChain {
    std::vector<std::string> parts;  // as the path gave them
    std::vector<Fd> fds;             // fds[i] is the directory parts[0..i]
    uint64_t epoch = 0;
    uint64_t changes = 0;  // folders moved before it was begun
};
// A walk begins or ends: chains are trusted only in between, and only while
// the program moves no folder (noteFolderMoved).
void walkBegins();
void walkEnds();
bool walking();
bool chainCurrent(const DirChain& chain);
void noteFolderMoved();
void restartChain(DirChain& chain);
}  // namespace platform::host
