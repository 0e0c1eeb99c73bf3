#include "folders/FolderFiles.h"

#include "common/State.h"
#include "platform/console/Console.h"
#include "platform/names/ShortNames.h"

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
    return platform::names::isShortName(name);
}

std::string folderFileName(std::string_view typed) {
    std::string cut = platform::names::cutToShortName(typed);
    return isSingleFileName(cut) ? cut : std::string();
}

void refuseBadName(std::string_view name) {
    platform::console::writeLine(" Bad file name " + std::string(name));
}

namespace {

// Copies from to to through the CopyBuffer. Returns the DOS error of the
// first failing read or write, 0 when the copy ran to the end of the input.
int copyThroughBuffer(platform::files::ByteFile& from, platform::files::ByteFile& to) {
    std::vector<uint8_t>& buffer = state::gShell.copyBuffer.bytes;
    // The shell keeps at least one step's room; without it the loop would
    // read nothing and pass an empty copy off as complete. The failure goes
    // back to the caller so that it can take its half-made file back first.
    if (buffer.size() < platform::files::kCopyStep) return platform::kErrOutOfMemory;
    platform::files::copyBlocks(from, to, buffer.data());
    return platform::takeIoResult();
}

// Closes f and returns the DOS error of the close, or error when that is
// already a failure.
int closeKeepingFirst(platform::files::ByteFile& f, int error) {
    platform::files::closeBytes(f);
    int closeError = platform::takeIoResult();
    return error != 0 ? error : closeError;
}

}  // namespace

int copyWhole(const WholeCopy& copy) {
    platform::files::ByteFile from, to;
    platform::files::openBytesRead(from, copy.source);
    if (int error = platform::takeIoResult()) return error;
    std::string made = copy.make(to);
    int error = platform::takeIoResult();
    if (error == 0) {
        if (copy.started != nullptr) *copy.started = platform::getTime();
        error = copyThroughBuffer(from, to);
        if (copy.ended != nullptr) *copy.ended = platform::getTime();
        if (copy.closeFirst == CloseFirst::source) {
            error = closeKeepingFirst(from, error);
            error = closeKeepingFirst(to, error);
        } else {
            error = closeKeepingFirst(to, error);
            error = closeKeepingFirst(from, error);
        }
    } else {
        closeKeepingFirst(from, error);
    }
    if (error == 0 && copy.syncMade && !made.empty()) {
        platform::files::syncFile(made);
        error = platform::takeIoResult();
    }
    if (error == 0 && copy.eraseSource) {
        platform::files::eraseFile(copy.source);
        error = platform::takeIoResult();
        // A failure after the entry went leaves the made file as the only
        // copy: erasing it too would lose the file.
        if (error != 0 && !platform::files::fileExists(copy.source)) {
            if (copy.sourceGone != nullptr) *copy.sourceGone = true;
            return error;
        }
    }
    if (error != 0 && !made.empty()) eraseQuietly(made);
    return error;
}

void eraseQuietly(std::string_view path) {
    if (!platform::files::fileExists(path)) return;
    platform::files::eraseFile(path);
    platform::takeIoResult();
}

}  // namespace folders
