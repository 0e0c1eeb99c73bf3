// The ActionLog of the last 22 add and remove actions, and torvenil.log.
#pragma once

#include <string>

namespace folders {

void pushActionLogEntry(const std::string& action, const std::string& path);
void clearActionLogEntry(int n);
void loadActionLog();
void saveActionLog();
void showActionLog();  // log

}  // namespace folders
