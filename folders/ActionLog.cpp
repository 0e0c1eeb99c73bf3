#include "folders/ActionLog.h"

// Not built yet: does nothing.
namespace folders {
void pushActionLogEntry(const std::string&, const std::string&) {}
void clearActionLogEntry(int) {}
void loadActionLog() {}
void saveActionLog() {}
void showActionLog() {}
}  // namespace folders
