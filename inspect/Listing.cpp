#include "inspect/Listing.h"

#include <string>
#include <string_view>

#include "common/Banner.h"
#include "common/Numbers.h"
#include "common/State.h"
#include "inspect/EntryNotes.h"
#include "inspect/StartupLines.h"
#include "platform/console/Console.h"
#include "platform/files/Files.h"

namespace inspect {

namespace {

constexpr int kEntriesPerPage = 25;
constexpr int kKeyAbort = 'A';

// Prints the non-empty lines of a start-up file, numbering on from number.
// False when the file is not there.
bool listStartupFile(std::string_view name, int64_t& number) {
    platform::files::TextFile file;
    if (!openStartupFile(name, file)) return false;
    while (!platform::files::textEof(file)) {
        std::string line = platform::files::readTextLine(file);
        platform::console::ioCheck();
        if (line.empty()) continue;
        platform::console::writeLine(numberedLine(" StartUp line ", number, line));
        ++number;
    }
    platform::files::closeText(file);
    platform::console::ioCheck();
    return true;
}

bool shownInListing(const platform::SearchEntry& entry) {
    if (entry.name == "." || entry.name == "..") return false;
    if (entry.sizeWide <= 0) return false;
    // Compares the whole byte, so a directory that also has the hidden bit is not held back here;
    // the folder texts among the attribute notes serve such entries.
    return entry.attr != platform::kAttrDirectory &&
           entry.attr != (platform::kAttrDirectory | platform::kAttrArchive);
}

// The name goes out before the notes are worked out, so a header that cannot
// be read leaves it on screen above the failure report. fileStart is the
// listing's buffer for the bytes a note reads.
void printEntryLine(const ManagedFolder& row, const platform::SearchEntry& entry,
                    std::string& fileStart) {
    platform::console::write(" " + entry.name + "  ");
    if (!row.indexLine.empty() && entry.name == "INDEX.DAT") {
        platform::console::writeLine(row.indexLine);
        return;
    }
    EntryNotes notes = entryNotes(row, entry, fileStart);
    std::string rest = std::string(row.listLabel) + notes.displayName + " " +
                       std::to_string(entry.sizeWide) + "bytes ";
    if (row.showsAttributes) rest += notes.attributeNote;
    platform::console::writeLine(rest + notes.kindNote);
}

// True when the user chose to abort.
bool pauseListing() {
    platform::console::writeLine(" Press enter to continue or A to abort");
    for (;;) {
        int key = platform::console::readKey();
        if (key == platform::console::kKeyEnter) return false;
        if (key == kKeyAbort) return true;
    }
}

}  // namespace

void runDir() {
    const std::string& argument = state::word(2);
    if (argument.empty()) {
        platform::console::writeLine(" But dir what?");
        common::printHelpHint();
        return;
    }
    if (argument == "startup") {
        listStartupFiles();
        return;
    }
    if (const ManagedFolder* row = findFolder(argument)) listFolder(*row);
}

void listStartupFiles() {
    int64_t number = 1;
    // The pause comes only if config.sys was there. The shared number lets autoexec.bat go on at
    // 13 after twelve lines, or start at 1.
    if (listStartupFile("config.sys", number)) {
        platform::console::writeLine(" Press enter to continue");
        platform::console::waitForLine();
    }
    listStartupFile("autoexec.bat", number);
}

void listFolder(const ManagedFolder& row) {
    if (!platform::files::findFirst(searchPath(row), platform::kAttrAnyEntry)) {
        platform::console::writeLine(" No item found");
        return;
    }
    int page = 0;
    bool stop = false;
    int64_t total = 0;
    bool more = true;
    std::string fileStart;
    while (more && !stop) {
        platform::SearchEntry entry = platform::files::foundEntry();
        total += entry.sizeWide;
        if (shownInListing(entry)) printEntryLine(row, entry, fileStart);
        more = platform::files::findNext();
        ++page;
        if (page >= kEntriesPerPage && more) {
            stop = pauseListing();
            page = 0;
        }
    }
    if (!stop) formatFolderTotal(total);
}

std::string folderTotalText(int64_t total) {
    return " " + numbers::sizeText(total, numbers::UnitStep::pastUnit);
}

void formatFolderTotal(int64_t total) {
    platform::console::write(" Size");
    platform::console::writeLine(folderTotalText(total));
}

}  // namespace inspect
