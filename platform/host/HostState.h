// What the host drive keeps across its directories and threads: the changes
// this program made to host directories, and whether a walk is on. One
// record for the whole room, read by the read-ahead workers too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/Fd.h"

namespace platform::host {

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

// The kernel has no getxattrat(2) (below Linux 6.13): once answered, the
// attribute is read by path from then on.
bool noGetxattrat();
void noteNoGetxattrat();

// For the test reset: no walk on, and every name table, chain and probe
// made before is stale.
void resetHostState();

}  // namespace platform::host
