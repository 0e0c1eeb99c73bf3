#include "folders/Undo.h"

#include "common/Banner.h"
#include "common/Numbers.h"
#include "common/State.h"
#include "folders/ActionLog.h"
#include "folders/FolderFiles.h"
#include "folders/LogPlaces.h"
#include "inspect/FolderCatalogue.h"
#include "platform/console/Console.h"
#include "platform/console/Program.h"
#include "platform/files/Files.h"
#include "platform/names/ShortNames.h"

namespace folders {

namespace {

void takeBackAdd(int n, const std::string& folderFile) {
    const std::string& path = state::gActionLog.slots[n].path;
    if (!platform::files::fileExists(folderFile)) {
        platform::console::writeLine(" Already removed");
        return;
    }
    platform::files::eraseFile(folderFile);
    platform::console::ioCheck();
    state::gShell.keepInHistory = true;
    platform::console::writeLine(" Add " + path + " taken back");
    clearActionLogEntry(n);
}

// The folder file comes back with what taken remembers of it, when known;
// it may get another 8.3 name than folderFile's when that is taken (then
// under its long name). A folder file that could not be made whole is
// deleted again and the program ends with the failure, while the kept copy
// stays for another try.
void copyBack(const std::string& keptCopy, const std::string& folderFile,
              const std::optional<platform::FileIdentity>& taken,
              const inspect::ManagedFolder& row) {
    WholeCopy copy;
    copy.source = keptCopy;
    copy.make = [&](platform::files::ByteFile& to) {
        if (!taken) {
            platform::files::createBytes(to, folderFile);
            return folderFile;
        }
        std::string shortName =
            platform::files::createBytesAs(to, folderFile, *taken, platform::Takes::everything);
        return shortName.empty() ? std::string() : inspect::entryPath(row, shortName);
    };
    // The file is on the disk before its kept copy goes.
    copy.syncMade = true;
    if (int error = copyWhole(copy)) platform::console::runtimeError(error);
}

// keptCopy is the logged name as DOS cuts it: the name remove made the copy
// under.
void takeBackRemove(int n, const inspect::ManagedFolder& row, const std::string& keptCopy) {
    const state::ActionLogEntry& slot = state::gActionLog.slots[n];
    const std::string& path = slot.path;
    // The file comes back under the 8.3 name it had, in its case.
    bool knownName = slot.taken && platform::names::isShortName(slot.taken->shortName);
    std::string folderFile = inspect::entryPath(row, knownName ? slot.taken->shortName : keptCopy);
    if (!platform::files::fileExists(keptCopy)) {
        platform::console::writeLine(" Already destroyed");
        return;
    }
    // A file put into the folder since the remove is never overwritten; a
    // file that took only the 8.3 name leaves the long name to come back.
    if (platform::files::fileExists(folderFile) &&
        !(slot.taken && platform::files::longNameFree(folderFile, *slot.taken))) {
        platform::console::writeLine(" Can't rewrite " + path);
        platform::console::writeLine(
            " Another file in the folder holds its name: move that one, then undo again");
        return;
    }
    copyBack(keptCopy, folderFile, slot.taken, row);
    platform::files::eraseFile(keptCopy);
    platform::console::ioCheck();
    state::gShell.keepInHistory = true;
    platform::console::writeLine(" Remove " + path + " taken back");
    clearActionLogEntry(n);
}

}  // namespace

void undoAction() {
    std::optional<int32_t> number = numbers::readNumber(state::word(2));
    if (!number) {
        platform::console::writeLine(" But undo what?");
        common::printHelpHint();
        return;
    }
    // The whole number names the slot: 257 is no slot, not slot 1.
    int32_t n = *number;
    if (n < 1 || n > state::kLogSlots) return;
    const state::ActionLogEntry& slot = state::gActionLog.slots[n];
    bool isAdd = isAddAction(slot.action);
    if (!isAdd && !isRemoveAction(slot.action)) return;
    if (!doneHere(slot)) {
        refuseUndoElsewhere(slot);
        return;
    }
    // Paths may come from torvenil.log, which anyone can edit.
    const std::string fileName = folderFileName(slot.path);
    if (fileName.empty()) {
        refuseBadName(slot.path);
        return;
    }
    const inspect::ManagedFolder* row = inspect::findFolder(actionFolder(slot.action));
    if (isAdd) {
        takeBackAdd(n, inspect::entryPath(*row, fileName));
    } else {
        takeBackRemove(n, *row, fileName);
    }
}

}  // namespace folders
