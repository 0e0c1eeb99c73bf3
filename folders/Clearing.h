// remove/recent and remove/history.
#pragma once

namespace folders {

// Deletes every ordinary file of the Recent folder.
void clearRecentListing();
// Deletes the plain archived files of the History folder but INDEX.DAT; the
// line enters the command history whatever the outcome.
void clearHistoryRecords();

}  // namespace folders
