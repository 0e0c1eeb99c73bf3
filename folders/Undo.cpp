#include "folders/Undo.h"

#include "folders/ActionLog.h"
#include "folders/FolderFiles.h"
#include "inspect/FolderCatalogue.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Program.h"
#include "shell/Banner.h"
#include "shell/Numbers.h"
#include "shell/State.h"

namespace folders {

namespace {

void takeBackAdd(int n, const std::string& folderFile) {
    const std::string& path = state::gActionLog.slots[n].path;
    if (!platform::fileExists(folderFile)) {
        platform::console::writeLine(" Already removed");
        return;
    }
    platform::eraseFile(folderFile);
    platform::ioCheck();
    state::gShell.keepInHistory = true;
    platform::console::writeLine(" Add " + path + " taken back");
    clearActionLogEntry(n);
}

// Ends the program with error; a folder file that could not be made whole is
// deleted again, while the kept copy stays for another try.
[[noreturn]] void failCopyBack(int error, const std::string& folderFile) {
    eraseQuietly(folderFile);
    platform::runtimeError(error);
}

void copyBack(const std::string& keptCopy, const std::string& folderFile) {
    platform::ByteFile from, to;
    platform::openBytesRead(from, keptCopy);
    if (int error = platform::takeIoResult()) platform::runtimeError(error);
    platform::createBytes(to, folderFile);
    int error = platform::takeIoResult();
    if (error == 0) {
        error = copyFile(from, to).error;
        platform::closeBytes(to);
        int closeError = platform::takeIoResult();
        if (error == 0) error = closeError;
    }
    platform::closeBytes(from);
    int closeError = platform::takeIoResult();
    if (error == 0) error = closeError;
    if (error != 0) failCopyBack(error, folderFile);
}

void takeBackRemove(int n, const std::string& folderFile) {
    const std::string& path = state::gActionLog.slots[n].path;
    if (!platform::fileExists(path)) {
        platform::console::writeLine(" Already destroyed");
        return;
    }
    // A file put into the folder since the remove is never overwritten.
    if (platform::fileExists(folderFile)) {
        platform::console::writeLine(" Can't rewrite " + path);
        return;
    }
    copyBack(path, folderFile);
    platform::eraseFile(path);
    platform::ioCheck();
    state::gShell.keepInHistory = true;
    platform::console::writeLine(" Remove " + path + " taken back");
    clearActionLogEntry(n);
}

}  // namespace

void undoAction() {
    std::optional<int32_t> number = numbers::readNumber(state::word(2));
    if (!number) {
        platform::console::writeLine(" But undo what?");
        shell::printHelpHint();
        return;
    }
    // The whole number names the slot: 257 is no slot, not slot 1.
    int32_t n = *number;
    if (n < 1 || n > state::kLogSlots) return;
    const state::ActionLogEntry& slot = state::gActionLog.slots[n];
    bool isAdd = isAddAction(slot.action);
    if (!isAdd && !isRemoveAction(slot.action)) return;
    // Paths may come from torvenil.log, which anyone can edit.
    if (!isSingleFileName(slot.path)) {
        refuseBadName(slot.path);
        return;
    }
    const inspect::ManagedFolder* row = inspect::findFolder(actionFolder(slot.action));
    std::string folderFile = inspect::entryPath(*row, slot.path);
    if (isAdd) {
        takeBackAdd(n, folderFile);
    } else {
        takeBackRemove(n, folderFile);
    }
}

}  // namespace folders
