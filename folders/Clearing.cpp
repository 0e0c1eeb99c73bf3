#include "folders/Clearing.h"

#include <string>

#include "common/State.h"
#include "inspect/FolderCatalogue.h"
#include "platform/console/Console.h"
#include "platform/files/Files.h"

namespace folders {

namespace {

constexpr const inspect::ManagedFolder& kRecent = inspect::folderRow("recent");
constexpr const inspect::ManagedFolder& kHistory = inspect::folderRow("history");

}  // namespace

void clearRecentListing() {
    if (!platform::files::findFirst(inspect::searchPath(kRecent), platform::kAttrArchive)) {
        platform::console::writeLine(" Recent Listing already removed");
        return;
    }
    do {
        platform::files::eraseFile(inspect::entryPath(kRecent, platform::files::foundEntry().name));
        platform::console::ioCheck();
    } while (platform::files::findNext());
    platform::console::writeLine(" Recent Listing removed");
}

void clearHistoryRecords() {
    state::gShell.keepInHistory = true;
    if (!platform::files::findFirst(inspect::searchPath(kHistory), platform::kAttrAnyEntry)) {
        platform::console::writeLine(" History Record already removed");
        return;
    }
    do {
        const platform::SearchEntry& entry = platform::files::foundEntry();
        // The index file and everything that is more than a plain archived
        // file (directories, hidden, system, read-only) stay.
        if (entry.attr == platform::kAttrArchive && entry.name != "INDEX.DAT") {
            platform::files::eraseFile(inspect::entryPath(kHistory, entry.name));
            platform::console::ioCheck();
        }
    } while (platform::files::findNext());
    platform::console::writeLine(" History Record removed");
}

}  // namespace folders
