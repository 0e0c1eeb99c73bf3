// remove/recent and remove/history.
#pragma once

namespace folders {

void clearRecentListing();
void clearHistoryRecords();

}  // namespace folders
