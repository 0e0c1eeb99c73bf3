/*
 * Answers the analyze command, either by explaining lines of config.sys or by reporting the size
 * of one entry in a managed folder and whether its kind belongs there. runAnalyze takes the
 * subject and name from the shared command words and hands over to one of the two paths. Both
 * print straight to the console and return nothing, so a caller learns no result from them.
 */
#include "inspect/Analyze.h"

#include <array>
#include <string>

#include "common/Banner.h"
#include "common/State.h"
#include "inspect/FolderCatalogue.h"
#include "inspect/StartupLines.h"
#include "platform/console/Console.h"
#include "platform/files/Files.h"
#include "platform/names/ShortNames.h"

namespace inspect {

namespace {

// A config.sys line that analyze explains, by the text it begins with.
struct StartupLineKind {
    // Compared case-sensitively as a bare prefix, so DEVICEHIGH= also counts as DEVICE.
    std::string_view opening;
    std::string_view explanation;
};

constexpr std::array<StartupLineKind, 2> kExplainedLines{{
    {"DEVICE", " Analyze: this line invokes device when system starts"},
    {"DOS", " Analyze: this line set operating system startup speed"},
}};

// Must equal the number of lines explainLine writes for one match, since the pause is reckoned
// from it.
constexpr int kLineWeight = 3;
constexpr int kWeightPerPage = 23;
constexpr size_t kSeparatorWidth = 72;
constexpr char kHorizontalLine = '\xC4';

// Prints the explanation of line when it is one analyze knows; returns its weight.
int explainLine(int64_t number, const std::string& line) {
    for (const StartupLineKind& kind : kExplainedLines) {
        if (!line.starts_with(kind.opening)) continue;
        platform::console::writeLine(numberedLine(" Analyze line ", number, line));
        platform::console::writeLine(kind.explanation);
        platform::console::writeLine(" " + std::string(kSeparatorWidth, kHorizontalLine));
        return kLineWeight;
    }
    return 0;
}

}  // namespace

void runAnalyze() {
    const std::string& subject = state::word(2);
    const std::string& name = state::word(3);
    // Only startup does without a name; a folder needs both words.
    if (subject != "startup" && (subject.empty() || name.empty())) {
        platform::console::writeLine(" But analyze what?");
        common::printHelpHint();
        return;
    }
    // Set before the work starts, so a line that ends in "Not found" is kept too, while one
    // refused above does not set it.
    state::gShell.keepInHistory = true;
    if (subject == "startup") {
        analyzeStartupLines();
    } else if (const ManagedFolder* row = findFolder(subject); row != nullptr && row->analyzed) {
        analyzeFolderEntry(*row, name);
    }
}

void analyzeStartupLines() {
    platform::files::TextFile file;
    if (!openStartupFile("config.sys", file)) return;
    int64_t number = 1;
    int weight = 0;
    while (!platform::files::textEof(file)) {
        std::string line = platform::files::readTextLine(file);
        platform::console::ioCheck();
        weight += explainLine(number, line);
        // Seven explained lines weigh 21 and run on; the eighth makes 24 and pauses, unless the
        // file has ended. Unexplained lines add no weight.
        if (weight >= kWeightPerPage && !platform::files::textEof(file)) {
            platform::console::write(" Press enter to continue");
            platform::console::waitForLine();
            weight = 0;
        }
        // Counts unexplained lines too, so the number shown is the line's place in the file.
        ++number;
    }
    platform::files::closeText(file);
    platform::console::ioCheck();
}

void analyzeFolderEntry(const ManagedFolder& row, std::string_view name) {
    // A name that names no entry as typed (by its 8.3 name or its long one)
    // reaches the file DOS would: the one add made under the name cut.
    std::string cut = platform::names::cutToShortName(name);
    // The second search runs only if the first fails and the cut changed the name.
    if (!platform::files::findFirst(entryPath(row, name), platform::kAttrAnyEntry) &&
        (cut == name ||
         !platform::files::findFirst(entryPath(row, cut), platform::kAttrAnyEntry))) {
        platform::console::writeLine(" Not found");
        return;
    }
    // Describes the latest successful search, so read it before searching again.
    const platform::SearchEntry& entry = platform::files::foundEntry();
    platform::console::writeLine(" Analyze: " + std::string(name) + " " +
                                 std::to_string(entry.sizeWide) + "bytes");
    // Judges the extension of the entry found, not of the typed name, which may be a pattern such
    // as *.*.
    if (hasExpectedKinds(row) && !isExpectedKind(row, extensionOf(entry.name))) {
        platform::console::writeLine(row.kindComplaint);
        platform::console::writeLine(" so, it can be removed from folder by command: remove/" +
                                     std::string(name) + "/" + std::string(row.keyword));
    }
}

}  // namespace inspect
