#include "platform/host/HostState.h"

namespace platform::host {

HostCounters gHost;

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

bool chainCurrent(const DirChain& chain) {
    return gHost.walking && chain.epoch == gHost.walkEpoch && chain.changes == gHost.folderMoves;
}

void restartChain(DirChain& chain) {
    chain.parts.clear();
    chain.fds.clear();
    chain.epoch = gHost.walkEpoch;
    chain.changes = gHost.folderMoves;
}

bool walking() {
    return gHost.walking;
}

uint64_t hostChanges() {
    return gHost.changes.load();
}
}  // namespace platform::host
