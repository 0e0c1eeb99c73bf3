#include "folders/Clearing.h"

// Not built yet: does nothing.
namespace folders {
void clearRecentListing() {}
void clearHistoryRecords() {}
}  // namespace folders
