#include "folders/FolderFiles.h"

#include "platform/Console.h"
#include "platform/ShortNames.h"
#include "shell/State.h"

namespace folders {

bool isMaintainedFolder(std::string_view keyword) {
    const inspect::ManagedFolder* row = inspect::findFolder(keyword);
    return row != nullptr && row->addUse == inspect::FolderUse::acted;
}

inspect::FolderUse removeUseOf(std::string_view keyword) {
    const inspect::ManagedFolder* row = inspect::findFolder(keyword);
    return row == nullptr ? inspect::FolderUse::refused : row->removeUse;
}

bool isSingleFileName(std::string_view name) {
    // "\", ":", "/", "." alone and ".." all fail the 8.3 rule, so a name can
    // never reach outside its folder. Code page 437 letters beyond ASCII are
    // name characters, as every name a listing shows must be typeable.
    return platform::shortnames::isShortName(name);
}

void refuseBadName(std::string_view name) {
    platform::console::writeLine(" Bad file name " + std::string(name));
}

CopyOutcome copyFile(platform::ByteFile& from, platform::ByteFile& to) {
    std::vector<uint8_t>& buffer = state::gShell.copyBuffer.bytes;
    CopyOutcome outcome;
    // The shell keeps at least one step's room; without it the loop would
    // read nothing and pass an empty copy off as complete. The failure goes
    // back to the caller so that it can take its half-made file back first.
    if (buffer.size() < platform::kCopyStep) {
        outcome.error = platform::kErrOutOfMemory;
        return outcome;
    }
    outcome.copied = static_cast<int64_t>(platform::copyBlocks(from, to, buffer.data()));
    outcome.error = platform::takeIoResult();
    return outcome;
}

void eraseQuietly(std::string_view path) {
    if (!platform::fileExists(path)) return;
    platform::eraseFile(path);
    platform::takeIoResult();
}

}  // namespace folders
