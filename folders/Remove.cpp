#include "folders/Remove.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "common/Settings.h"
#include "common/State.h"
#include "folders/ActionLog.h"
#include "folders/FolderFiles.h"
#include "inspect/FolderCatalogue.h"
#include "platform/console/Console.h"
#include "platform/files/Files.h"

namespace folders {

namespace {

// The program's own files in the working directory. It rewrites or deletes
// them itself (at exit, by wash, by the log conversion), so a kept copy of
// one of these names would be lost even when none is there yet.
bool isOwnFile(std::string_view name) {
    for (std::string_view own :
         {settings::kSystemListFile, settings::kSystemListWorkFile, settings::kLogFile,
          settings::kLogWorkFile, settings::kLogPlacesFile, settings::kLogPlacesWorkFile,
          settings::kHistoryFile, settings::kWashWorkFile}) {
        if (own.size() != name.size()) continue;
        if (std::equal(own.begin(), own.end(), name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            return true;
        }
    }
    return false;
}

// Copies the folder file into the kept copy, forces that onto the disk and
// only then deletes the folder file. Returns 0 when the file has moved;
// after a failure the folder file is untouched and no kept copy is left,
// unless folderFileGone says that the folder file went all the same (the
// kept copy, whole, is then its only copy and stays).
// The kept copy takes the folder file's time stamp.
int moveToKeptCopy(const std::string& folderFile, const std::string& keptCopy,
                   const platform::FileIdentity& identity, bool& folderFileGone) {
    WholeCopy copy;
    copy.source = folderFile;
    copy.make = [&](platform::files::ByteFile& to) {
        platform::files::createBytesAs(to, keptCopy, identity, platform::Takes::timeOnly);
        return keptCopy;
    };
    copy.syncMade = true;
    copy.eraseSource = true;
    copy.sourceGone = &folderFileGone;
    return copyWhole(copy);
}

}  // namespace

void removeFromFolder() {
    const std::string& name = state::word(2);
    const std::string& keyword = state::word(3);
    if (removeUseOf(keyword) == inspect::FolderUse::ignored) return;
    const inspect::ManagedFolder* row = inspect::findFolder(keyword);
    if (row == nullptr || !isMaintainedFolder(keyword)) {
        platform::console::writeLine(" Can't remove from " + keyword);
        return;
    }
    // The screen and the log keep the name as typed; the files are reached,
    // and the kept copy made, by the name cut as DOS cuts it.
    const std::string fileName = folderFileName(name);
    if (fileName.empty()) {
        refuseBadName(name);
        return;
    }
    std::string folderFile = inspect::entryPath(*row, fileName);
    if (!platform::files::findFirst(folderFile, platform::kAttrAnyEntry)) {
        platform::console::writeLine(" Can't find " + name);
        return;
    }
    int32_t size = platform::files::foundEntry().size;
    // What the file is besides its bytes, for undo to give back. The search
    // just found it, so only a failing disk leaves the names and stamp the
    // search knows.
    platform::FileIdentity identity;
    if (!platform::files::readFileIdentity(folderFile, identity)) {
        identity.shortName = platform::files::foundEntry().name;
        identity.attr = platform::files::foundEntry().attr;
        identity.time = platform::files::foundEntry().time;
    }
    // The kept copy never replaces a file that is already there.
    if (isOwnFile(fileName) || platform::files::fileExists(fileName)) {
        platform::console::writeLine(" Can't rewrite " + name);
        return;
    }
    bool folderFileGone = false;
    if (moveToKeptCopy(folderFile, fileName, identity, folderFileGone) != 0) {
        platform::console::writeLine(" Can't remove file");
        if (!folderFileGone) return;
        // The file left the folder and its kept copy is whole: the failed
        // remove is logged, so that undo can bring the file back.
        size = 0;
    }
    platform::console::writeLine(" Removed " + name + " completly (" + std::to_string(size) +
                                 "bytes)");
    pushActionLogEntry("Remove: " + keyword + "/", name, identity);
}

}  // namespace folders
