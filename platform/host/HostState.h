// What the host drive keeps across its directories and threads: the changes
// this program made to host directories, and whether a walk is on. One
// record for the whole room, read by the read-ahead workers too.
#pragma once

#include <cstdint>

namespace platform::host {

// Notes that this program changed some host directory (created, deleted or
// renamed an entry), so that every cached name table and listing read ahead
// is read again; the cache that made the change keeps its own tables right.
void noteHostChange();
// The number of changes noted so far; safe to read from any thread.
uint64_t hostChanges();

// A walk begins or ends: the folder handles a walk keeps (DirHandles) are
// trusted only in between, and only while the program moves no folder
// (noteFolderMoved).
void walkBegins();
void walkEnds();
bool walking();
void noteFolderMoved();
// Changes whenever a walk ends or a folder is moved: handles kept under
// another generation are stale.
uint64_t walkGeneration();

// The kernel has no getxattrat(2) (below Linux 6.13): once answered, the
// attribute is read by path from then on.
bool noGetxattrat();
void noteNoGetxattrat();

// For the test reset: no walk on, and every name table, folder handle and probe
// made before is stale.
void resetHostState();

}  // namespace platform::host
