#include "folders/Clearing.h"

#include <string>

#include "platform/Console.h"
#include "platform/Files.h"
#include "shell/State.h"

namespace folders {

void clearRecentListing() {
    std::string folder = state::gShell.selectedSystemDir + "\\RECENT\\";
    if (!platform::findFirst(folder + "*.*", platform::kAttrArchive)) {
        platform::console::writeLine(" Recent Listing already removed");
        return;
    }
    do {
        platform::eraseFile(folder + platform::foundEntry().name);
        platform::ioCheck();
    } while (platform::findNext());
    platform::console::writeLine(" Recent Listing removed");
}

void clearHistoryRecords() {
    state::gShell.keepInHistory = true;
    std::string folder = state::gShell.selectedSystemDir + "\\HISTORY\\";
    if (!platform::findFirst(folder + "*.*", platform::kAttrAnyEntry)) {
        platform::console::writeLine(" History Record already removed");
        return;
    }
    do {
        const platform::SearchEntry& entry = platform::foundEntry();
        // The index file and everything that is more than a plain archived
        // file (directories, hidden, system, read-only) stay.
        if (entry.attr == platform::kAttrArchive && entry.name != "INDEX.DAT") {
            platform::eraseFile(folder + entry.name);
            platform::ioCheck();
        }
    } while (platform::findNext());
    platform::console::writeLine(" History Record removed");
}

}  // namespace folders
