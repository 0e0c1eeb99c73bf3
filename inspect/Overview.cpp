#include "inspect/Overview.h"

#include <cstdint>
#include <string>

#include "discovery/Junk.h"
#include "discovery/SystemSize.h"
#include "inspect/FolderCatalogue.h"
#include "inspect/StartupLines.h"
#include "platform/console/Console.h"
#include "platform/files/Files.h"
#include "platform/names/ShortNames.h"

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

struct FolderCount {
    int64_t count = 0;
    int64_t total = 0;
};

void countEntry(const ManagedFolder& row, const platform::SearchEntry& entry, FolderCount& c) {
    if (!countsInOverview(row, entry)) return;
    ++c.count;
    c.total += entry.sizeWide;
}

// The row's folder searched as the overview searches it; false when the
// probe finds no folder.
bool countAfresh(const ManagedFolder& row, FolderCount& c) {
    if (row.probesFolder && !platform::files::findFirst(folderPath(row), platform::kAttrAnyEntry)) {
        return false;
    }
    for (bool found = platform::files::findFirst(searchPath(row), platform::kAttrAnyEntry); found;
         found = platform::files::findNext()) {
        countEntry(row, platform::files::foundEntry(), c);
    }
    return true;
}

// The pattern part of a row whose search is subdir's own listing right below
// SelectedSystemDir, which the size walk makes; empty for any other.
std::string_view patternInOwnFolder(const ManagedFolder& row) {
    std::string_view search = row.searchPattern;
    std::string folder = "\\" + std::string(row.subdir) + "\\";
    if (!search.starts_with(folder) || row.subdir.find('\\') != std::string_view::npos) return {};
    std::string_view pattern = search.substr(folder.size());
    if (pattern.empty() || pattern.find('\\') != std::string_view::npos) return {};
    return pattern;
}

void printFolderLines(const discovery::SizeWalkNotes* notes, const FolderCount* noted) {
    size_t i = 0;
    for (const ManagedFolder& row : kFolderCatalogue) {
        FolderCount c;
        const discovery::SizeWalkNotes::Folder* folder = nullptr;
        if (notes) {
            for (const auto& f : notes->folders) {
                if (f.name == row.subdir) folder = &f;
            }
        }
        // A folder the size walk listed is there, so a probe of it finds it.
        if (folder && folder->listed) {
            c = noted[i];
        } else if (!countAfresh(row, c)) {
            ++i;
            continue;
        }
        platform::console::writeLine(folderOverviewLine(row, c.count, c.total));
        ++i;
    }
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
    printFolderLines(nullptr, nullptr);
    discovery::sweepJunk(discovery::JunkMode::count);
}

void printSizeAndOverview() {
    // The size walk lists the managed folders right below the Windows
    // directory and both junk trees anyway; the overview that follows it,
    // with nothing in between that could change a folder, counts from what
    // it saw. The files' attribute bytes do not matter to a folder's count:
    // a file's never has the directory bit, and a directory's entry is
    // always whole.
    constexpr size_t kRows = std::size(kFolderCatalogue);
    FolderCount noted[kRows];
    discovery::SizeWalkNotes notes;
    size_t i = 0;
    for (const ManagedFolder& row : kFolderCatalogue) {
        std::string_view pattern = patternInOwnFolder(row);
        if (!pattern.empty()) {
            std::string pattern11 = platform::names::elevenCharForm(pattern);
            notes.folders.push_back(
                {std::string(row.subdir),
                 [&row, &count = noted[i], pattern11](const platform::SearchEntry& entry) {
                     char name11[11];
                     platform::names::elevenCharFormInto(entry.name, name11);
                     if (platform::names::matchesEleven(pattern11, std::string_view(name11, 11))) {
                         countEntry(row, entry, count);
                     }
                 }});
        }
        ++i;
    }
    discovery::measureSystemSize(notes);
    printStartupLineCount();
    printFolderLines(&notes, noted);
    discovery::countJunkNoted(notes.junk);
}

}  // namespace inspect
