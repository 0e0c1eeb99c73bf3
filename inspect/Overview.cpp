#include "inspect/Overview.h"

#include <cstdint>
#include <string>

#include "discovery/Junk.h"
#include "inspect/FolderCatalogue.h"
#include "inspect/StartupLines.h"
#include "platform/console/Console.h"
#include "platform/files/Files.h"

namespace inspect {

namespace {

// Every line counts, empty ones too; a line is read before the end is tested,
// so an empty file is one line. The count is wide so that a huge file never
// shows a negative or missing count.
void printStartupLineCount() {
    platform::files::TextFile file;
    if (!openStartupFile("config.sys", file)) return;
    int64_t count = 0;
    do {
        platform::files::readTextLine(file);
        platform::console::ioCheck();
        ++count;
    } while (!platform::files::textEof(file));
    // The count is on screen before the file is closed, so that a failing
    // close ends the run below the line it would otherwise have hidden.
    std::string unit = count == 1 ? " line" : " lines";
    platform::console::writeLine(" Operating System StartUp found: " + std::to_string(count) +
                                 unit);
    platform::files::closeText(file);
    platform::console::ioCheck();
}

bool countsInOverview(const ManagedFolder& row, const platform::SearchEntry& entry) {
    if (entry.name == "." || entry.name == "..") return false;
    if (entry.sizeWide <= 0 || entry.attr == platform::kAttrDirectory) return false;
    return !(row.skipsArchivedFolders &&
             entry.attr == (platform::kAttrDirectory | platform::kAttrArchive));
}

}  // namespace

std::string folderOverviewLine(const ManagedFolder& row, int64_t count, int64_t total) {
    if (count <= 0) return std::string(row.overviewMissing);
    bool one = count == 1;
    std::string line = std::string(one ? row.overviewSingular : row.overviewPlural);
    line += std::to_string(count);
    if (row.countFirstLayout) {
        line += ", " + std::to_string(total);
    } else {
        line += (one ? " item, " : " items, ") + std::to_string(total);
    }
    return line + std::string(one ? row.overviewSingularTail : row.overviewTail);
}

void printSystemOverview() {
    printStartupLineCount();
    for (const ManagedFolder& row : kFolderCatalogue) {
        if (row.probesFolder &&
            !platform::files::findFirst(folderPath(row), platform::kAttrAnyEntry)) {
            continue;
        }
        int64_t count = 0;
        int64_t total = 0;
        for (bool found = platform::files::findFirst(searchPath(row), platform::kAttrAnyEntry);
             found; found = platform::files::findNext()) {
            const platform::SearchEntry& entry = platform::files::foundEntry();
            if (!countsInOverview(row, entry)) continue;
            ++count;
            total += entry.sizeWide;
        }
        platform::console::writeLine(folderOverviewLine(row, count, total));
    }
    discovery::sweepJunk(discovery::JunkMode::count);
}

}  // namespace inspect
