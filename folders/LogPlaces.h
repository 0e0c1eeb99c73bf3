// Where each entry of the ActionLog was done, and torvenil.dsk, which keeps
// that beside torvenil.log for the saved entries: the log's own format stays
// as earlier versions read and write it.
#pragma once

#include "common/State.h"

namespace folders {

// The disk and installation selected now.
state::ActionPlace currentPlace();
// True when entry was done on the disk and installation selected now, or
// where it was done is not known (an entry of an earlier version's log).
bool doneHere(const state::ActionLogEntry& entry);
// undo's one line for an entry done elsewhere: where that was.
void refuseUndoElsewhere(const state::ActionLogEntry& entry);

// Start-up, after the log's pairs are in their slots: gives each the place
// torvenil.dsk names for it. A pair the file does not name (the log was
// saved by an earlier version since) keeps no place.
void loadLogPlaces();
// Exit, before the log is saved: writes the place of every Add entry the
// log is to hold, in the log's order.
void saveLogPlaces();

}  // namespace folders
