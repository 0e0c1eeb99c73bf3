// The ActionLog of the last 22 add and remove actions, torvenil.log, and the
// log command.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/Files.h"

namespace folders {

// Records a completed action in slot 22; every slot moves one towards slot 1
// and slot 1's entry is dropped.
void pushActionLogEntry(const std::string& action, const std::string& path);
// The same for a remove: taken is what the file was in its folder.
void pushActionLogEntry(const std::string& action, const std::string& path,
                        const platform::FileIdentity& taken);
// Empties slot n (1 to 22); the other slots keep their numbers.
void clearActionLogEntry(int n);
// Start-up: empties the log, then fills slots 1 to n from torvenil.log.
void loadActionLog();
// Exit: writes every Add entry, oldest first, and stores the file shifted.
void saveActionLog();
// log: lists the used slots with their undo numbers.
void showActionLog();

// True when action is one of the five Add texts ("Add: media/" and so on).
bool isAddAction(std::string_view action);
// True when action is one of the five Remove texts.
bool isRemoveAction(std::string_view action);
// The folder keyword of an Add or Remove text ("media" for "Add: media/").
std::string_view actionFolder(std::string_view action);

}  // namespace folders
