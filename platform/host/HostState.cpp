#include "platform/host/HostState.h"

#include <atomic>

namespace platform::host {

namespace {

// What the host drive keeps across its directories, in one record. The
// read-ahead workers read it too, hence atomics.
struct HostCounters {
    // Counts the directory changes this program made; name tables read
    // before the latest change are stale.
    std::atomic<uint64_t> changes{0};
    // Whether a walk is on, and how many have ended: the folder handles a
    // walk keeps are trusted only within the walk that opened them.
    std::atomic<bool> walking{false};
    std::atomic<uint64_t> walkEpoch{0};
    // Folders this program renamed: a kept descriptor may then no longer be
    // at its path. Files coming and going leave the folders where they are.
    std::atomic<uint64_t> folderMoves{0};
    // The kernel answered that it has no getxattrat.
    std::atomic<bool> noGetxattrat{false};
};
HostCounters gHost;

}  // namespace

void noteHostChange() {
    ++gHost.changes;
}

void noteFolderMoved() {
    ++gHost.folderMoves;
}

void walkBegins() {
    gHost.walking = true;
}

void walkEnds() {
    gHost.walking = false;
    ++gHost.walkEpoch;
}

uint64_t walkGeneration() {
    return gHost.walkEpoch + gHost.folderMoves;
}

bool walking() {
    return gHost.walking;
}

uint64_t hostChanges() {
    return gHost.changes.load();
}

bool noGetxattrat() {
    return gHost.noGetxattrat;
}

void noteNoGetxattrat() {
    gHost.noGetxattrat = true;
}

void resetHostState() {
    gHost.walking = false;
    ++gHost.walkEpoch;
    ++gHost.folderMoves;
    ++gHost.changes;
    gHost.noGetxattrat = false;
}

}  // namespace platform::host
