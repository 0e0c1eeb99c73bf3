#include "folders/ActionLog.h"

#include "common/Banner.h"
#include "common/Numbers.h"
#include "common/Settings.h"
#include "common/State.h"
#include "folders/FolderFiles.h"
#include "folders/LogFile.h"
#include "folders/LogPlaces.h"
#include "platform/console/Console.h"
#include "platform/files/Files.h"

namespace folders {

namespace {

constexpr std::string_view kAddPrefix = "Add: ";
constexpr std::string_view kRemovePrefix = "Remove: ";

// The keyword of "<prefix><keyword>/" when it names a maintained folder.
std::string_view folderAfter(std::string_view action, std::string_view prefix) {
    if (action.size() < prefix.size() + 1 || action.substr(0, prefix.size()) != prefix ||
        action.back() != '/') {
        return {};
    }
    std::string_view keyword = action.substr(prefix.size(), action.size() - prefix.size() - 1);
    return isMaintainedFolder(keyword) ? keyword : std::string_view{};
}

}  // namespace

bool isAddAction(std::string_view action) {
    return !folderAfter(action, kAddPrefix).empty();
}

bool isRemoveAction(std::string_view action) {
    return !folderAfter(action, kRemovePrefix).empty();
}

std::string_view actionFolder(std::string_view action) {
    std::string_view keyword = folderAfter(action, kAddPrefix);
    return keyword.empty() ? folderAfter(action, kRemovePrefix) : keyword;
}

void pushActionLogEntry(const std::string& action, const std::string& path) {
    // Copies first: the caller's texts may live in the slots that move.
    state::ActionLogEntry entry{numbers::cutText(action), numbers::cutText(path), std::nullopt};
    entry.place = currentPlace();
    auto& slots = state::gActionLog.slots;
    for (int i = 1; i < state::kLogSlots; ++i) slots[i] = slots[i + 1];
    slots[state::kLogSlots] = entry;
}

void pushActionLogEntry(const std::string& action, const std::string& path,
                        const platform::FileIdentity& taken) {
    pushActionLogEntry(action, path);
    state::gActionLog.slots[state::kLogSlots].taken = taken;
}

void clearActionLogEntry(int n) {
    if (n < 1 || n > state::kLogSlots) return;
    state::gActionLog.slots[n] = state::ActionLogEntry{};
}

void loadActionLog() {
    state::gActionLog = state::ActionLog{};
    // Also takes over the work file of a conversion that lost its rename.
    shiftLogFile(LogShiftDirection::restore);
    bool there = platform::files::fileExistsChecked(settings::kLogFile);
    platform::console::ioCheck();
    if (!there) return;
    platform::files::TextFile f;
    platform::files::openTextRead(f, settings::kLogFile);
    platform::console::ioCheck();
    for (int i = 1; i <= state::kLogSlots; ++i) {
        state::ActionLogEntry& slot = state::gActionLog.slots[i];
        slot.action = platform::files::readTextLine(f);
        platform::console::ioCheck();
        slot.path = platform::files::readTextLine(f);
        platform::console::ioCheck();
        if (slot.action.empty()) slot.action = state::kNoRecord;
        if (platform::files::textEof(f)) break;
    }
    platform::files::closeText(f);
    platform::console::ioCheck();
    loadLogPlaces();
}

void saveActionLog() {
    // Every slot, not only the oldest sixteen: an add made in this run stays
    // undoable after a restart.
    std::string plain;
    for (int i = 1; i <= state::kLogSlots; ++i) {
        const state::ActionLogEntry& slot = state::gActionLog.slots[i];
        if (!isAddAction(slot.action)) continue;
        plain += slot.action + "\r\n" + slot.path + "\r\n";
    }
    // The places first: a log whose new entries have none yet would let
    // them be undone anywhere.
    saveLogPlaces();
    storeLogText(plain);
}

void showActionLog() {
    state::gShell.keepInHistory = true;
    bool listed = false;
    for (int n = 1; n <= state::kLogSlots; ++n) {
        const state::ActionLogEntry& slot = state::gActionLog.slots[n];
        if (slot.action == state::kNoRecord) continue;
        // The pieces go out whole, not as one 255-character text: a long
        // path must not cost the line its undo hint.
        std::string entry = " Log: \"" + slot.action + slot.path + "\", ";
        if (doneHere(slot)) {
            platform::console::writeLine(entry + "type undo/" + std::to_string(n) +
                                         " to take this turn back");
        } else {
            platform::console::writeLine(entry + "done on another disk or system, undo/" +
                                         std::to_string(n) + " only there");
        }
        listed = true;
    }
    if (!listed) {
        platform::console::writeLine(" No action to undo in log found");
        common::printHelpHint();
    }
}

}  // namespace folders
