#include "folders/LogPlaces.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/Numbers.h"
#include "common/Settings.h"
#include "folders/ActionLog.h"
#include "folders/LogFile.h"
#include "platform/console/Console.h"
#include "platform/console/Program.h"
#include "platform/files/Files.h"

namespace folders {

namespace {

// The first line of torvenil.dsk; a file that does not begin with it names
// no place.
constexpr std::string_view kMark = "Torvenil log places 1";

struct PlaceRecord {
    std::string action;
    std::string path;
    state::ActionPlace place;
};

// The lines of text, each ended by CR LF (or a lone LF or CR), cut at 255
// characters as a text line of the log is.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(numbers::cutText(std::string(text.substr(at, end - at))));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n') {
            ++end;
        }
        at = end + 1;
    }
    return lines;
}

}  // namespace

state::ActionPlace currentPlace() {
    const std::string& systemDir = state::gShell.selectedSystemDir;
    if (systemDir.empty()) return {};
    state::ActionPlace place{platform::files::diskIdentity(systemDir), {}};
    if (place.disk.empty()) return {};
    bool lettered = systemDir.size() >= 2 && systemDir[1] == ':';
    place.systemDir = lettered ? systemDir.substr(2) : systemDir;
    return place;
}

bool doneHere(const state::ActionLogEntry& entry) {
    return entry.place.disk.empty() || entry.place == currentPlace();
}

void refuseUndoElsewhere(const state::ActionLogEntry& entry) {
    platform::console::writeLine(" Can't undo here, it was done in " + entry.place.systemDir +
                                 " of " + entry.place.disk);
}

void loadLogPlaces() {
    const char* file = settings::kLogPlacesFile;
    bool there = platform::files::fileExistsChecked(file);
    platform::console::ioCheck();
    if (!there) return;
    std::string text;
    if (int error = readWholeFile(file, text)) platform::console::runtimeError(error);
    std::vector<std::string> lines = linesOf(text);
    if (lines.empty() || lines[0] != kMark) return;
    std::vector<PlaceRecord> records;
    for (size_t i = 1; i + 3 < lines.size(); i += 4) {
        records.push_back({lines[i], lines[i + 1], {lines[i + 2], lines[i + 3]}});
    }
    // Earlier versions drop entries from the front and append new ones, so
    // the log's pairs are the records in order, some left out, with new
    // pairs after them: each pair takes the next record that names it.
    size_t next = 0;
    for (int n = 1; n <= state::kLogSlots; ++n) {
        state::ActionLogEntry& slot = state::gActionLog.slots[n];
        if (slot.action == state::kNoRecord) continue;
        for (size_t r = next; r < records.size(); ++r) {
            if (records[r].action == slot.action && records[r].path == slot.path) {
                slot.place = records[r].place;
                next = r + 1;
                break;
            }
        }
    }
}

void saveLogPlaces() {
    const char* file = settings::kLogPlacesFile;
    const char* work = settings::kLogPlacesWorkFile;
    std::string text = std::string(kMark) + "\r\n";
    bool anyPlace = false;
    for (int n = 1; n <= state::kLogSlots; ++n) {
        const state::ActionLogEntry& slot = state::gActionLog.slots[n];
        if (!isAddAction(slot.action)) continue;
        text += slot.action + "\r\n" + slot.path + "\r\n" + slot.place.disk + "\r\n" +
                slot.place.systemDir + "\r\n";
        anyPlace = anyPlace || !slot.place.disk.empty();
    }
    bool there = platform::files::fileExistsChecked(file);
    platform::console::ioCheck();
    // A working folder that never saw a place gets no file.
    if (!anyPlace && !there) return;
    platform::console::EndingSignalsHeld held;
    int error = writeCheckedFile(work, text);
    // One step on the host: the file is the old one or the new one whole.
    if (error == 0) {
        platform::files::replaceFile(work, file);
        error = platform::takeIoResult();
    }
    if (error != 0) {
        platform::files::eraseFile(work);
        platform::takeIoResult();
        platform::console::runtimeError(error);
    }
}

}  // namespace folders
