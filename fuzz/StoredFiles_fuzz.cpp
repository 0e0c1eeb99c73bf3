// Fuzz target: the files the program keeps between runs, each loaded as at
// start-up and saved as at exit. The first byte chooses the file:
//   0 torvenil.log as given (plain, or stored when it opens with the mark)
//   1 torvenil.log as the stored form of the given plain text
//   2 torvenil.tmp as given, beside a stored torvenil.log: an interrupted
//     conversion
//   3 torvenil.his
//   4 torvenil.os (the second byte: Down presses in the chooser)
//   255 torvenil.dsk, beside a stored torvenil.log of three entries
// and the rest is its content. A saved file must load back to the state the
// save kept, and a second save must write the same bytes. The search writes
// torvenil.os, not the exit; what it writes is checked once per process.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/State.h"
#include "discovery/Chooser.h"
#include "discovery/SystemList.h"
#include "folders/ActionLog.h"
#include "folders/LogFile.h"
#include "fuzz/FuzzSupport.h"
#include "platform/files/Files.h"
#include "shell/CommandLine.h"

namespace {

using fuzzing::finding;
using fuzzing::mustRun;
using fuzzing::scratch;

const std::string kDrive = "drive";
const std::string kWork = "work";

std::string workFile(const std::string& name) {
    return kWork + "/" + name;
}

std::string describe(const state::ActionLog& log) {
    std::string text;
    for (int i = 1; i <= state::kLogSlots; ++i) {
        const state::ActionLogEntry& e = log.slots[i];
        text += std::to_string(i) + ": " + e.action + " | " + e.path + " | " + e.place.disk +
                " | " + e.place.systemDir + "\n";
    }
    return text;
}

// The log a save of log keeps: its Add entries in order from slot 1.
state::ActionLog keptBySave(const state::ActionLog& log) {
    state::ActionLog kept;
    int to = 1;
    for (int i = 1; i <= state::kLogSlots; ++i) {
        if (folders::isAddAction(log.slots[i].action)) kept.slots[to++] = log.slots[i];
    }
    return kept;
}

bool sameLog(const state::ActionLog& a, const state::ActionLog& b) {
    for (int i = 1; i <= state::kLogSlots; ++i) {
        if (a.slots[i].action != b.slots[i].action || a.slots[i].path != b.slots[i].path ||
            a.slots[i].place != b.slots[i].place)
            return false;
    }
    return true;
}

void checkLog() {
    fuzzing::startRun(kDrive, kWork, "");
    mustRun("loading the log", folders::loadActionLog);
    if (scratch().exists(workFile("torvenil.tmp")))
        finding("loading left the conversion's work file behind");
    state::ActionLog loaded = state::gActionLog;
    mustRun("listing the log", folders::showActionLog);
    mustRun("saving the log", folders::saveActionLog);
    std::string saved = scratch().read(workFile("torvenil.log"));
    if (!folders::isStoredLog(saved)) finding("a saved log is not in its stored form");
    std::string places = scratch().exists(workFile("torvenil.dsk"))
                             ? scratch().read(workFile("torvenil.dsk"))
                             : std::string("(none)");

    fuzzing::startRun(kDrive, kWork, "");
    mustRun("loading the saved log", folders::loadActionLog);
    state::ActionLog expected = keptBySave(loaded);
    if (!sameLog(state::gActionLog, expected)) {
        finding("a saved log loads back to another state",
                "saved from:\n" + describe(loaded) + "loaded:\n" + describe(state::gActionLog));
    }
    mustRun("saving the log again", folders::saveActionLog);
    if (scratch().read(workFile("torvenil.log")) != saved)
        finding("a second save of the same log wrote other bytes");
    if (places != "(none)" && scratch().read(workFile("torvenil.dsk")) != places)
        finding("a second save of the same places wrote other bytes");
    if (scratch().exists(workFile("torvenil.dsn")))
        finding("saving left the places' work file behind");
}

void checkHistory() {
    fuzzing::startRun(kDrive, kWork, "");
    mustRun("loading the history", shell::loadCommandHistory);
    state::CommandHistory loaded = state::gShell.history;
    if (!loaded.slots[state::kHistorySlots].empty()) finding("slot 16 was loaded from the file");
    mustRun("saving the history", shell::saveCommandHistory);
    std::string saved = scratch().read(workFile("torvenil.his"));

    fuzzing::startRun(kDrive, kWork, "");
    mustRun("loading the saved history", shell::loadCommandHistory);
    for (int k = 1; k <= state::kHistorySlots; ++k) {
        if (state::gShell.history.slots[k] != loaded.slots[k]) {
            finding("a saved history loads back to another state",
                    "slot " + std::to_string(k) + ": " + loaded.slots[k] + " -> " +
                        state::gShell.history.slots[k]);
        }
    }
    mustRun("saving the history again", shell::saveCommandHistory);
    if (scratch().read(workFile("torvenil.his")) != saved)
        finding("a second save of the same history wrote other bytes");
}

void checkSystemList(uint8_t downs) {
    std::string keys(downs % 32, 'P');
    fuzzing::startRun(kDrive, kWork, keys + "\r", "");
    mustRun("the start-up check", [] {
        discovery::runStartupCheck();
        discovery::resolveSelectedSystem();
    });
    const std::string& chosen = state::gShell.selectedSystemDir;
    std::string list = scratch().read(workFile("torvenil.os"));
    if (chosen.size() > 255 || (!chosen.empty() && list.find(chosen) == std::string::npos))
        finding("the chosen system is no line of torvenil.os", chosen);
    // Nothing outside the drive and the working directory may be reached.
    bool outside = false;
    // (A line with wildcards may name an entry of its own folder instead.)
    mustRun("looking outside", [&] {
        outside = platform::files::fileExists(chosen + "OUTSIDE.TXT") &&
                  platform::files::foundEntry().name == "OUTSIDE.TXT";
    });
    if (outside) finding("a torvenil.os line reaches outside its drive", chosen);
}

// The list the search writes on this drive loads back as one installation.
// It does not depend on the input, so it is checked once.
void checkSearchedList() {
    fuzzing::emptyFolder(kWork);
    fuzzing::startRun(kDrive, kWork, "", "");
    mustRun("the search", discovery::scanForInstallations);
    fuzzing::startRun(kDrive, kWork, "", "");
    mustRun("checking the searched list", discovery::verifySystemList);
    if (state::gDiscovery.needsRescan || state::gDiscovery.installationCount != 1)
        finding("a list the search wrote does not verify", scratch().read(workFile("torvenil.os")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const bool laidOut = [] {
        scratch().write(kDrive + "/WINDOWS/WIN.COM", "MZ");
        scratch().write("OUTSIDE.TXT", "not on any drive");
        checkSearchedList();
        return true;
    }();
    (void)laidOut;
    uint8_t kind = data[0] == 0xFF ? 5 : data[0] % 5;
    size_t skip = kind == 4 ? 2 : 1;
    std::string content =
        size > skip ? std::string(reinterpret_cast<const char*>(data + skip), size - skip) : "";
    fuzzing::emptyFolder(kWork);
    switch (kind) {
        case 0:
            scratch().write(workFile("torvenil.log"), content);
            return checkLog(), 0;
        case 1:
            scratch().write(workFile("torvenil.log"),
                            folders::shiftLogBytes(content, folders::LogShiftDirection::store));
            return checkLog(), 0;
        case 2:
            scratch().write(workFile("torvenil.log"),
                            folders::shiftLogBytes("Add: media/\r\nold.wav\r\n",
                                                   folders::LogShiftDirection::store));
            scratch().write(workFile("torvenil.tmp"), content);
            return checkLog(), 0;
        case 5:
            scratch().write(workFile("torvenil.log"),
                            folders::shiftLogBytes("Add: media/\r\na.wav\r\nAdd: fonts/\r\n"
                                                   "b.ttf\r\nAdd: media/\r\na.wav\r\n",
                                                   folders::LogShiftDirection::store));
            scratch().write(workFile("torvenil.dsk"), content);
            return checkLog(), 0;
        case 3:
            scratch().write(workFile("torvenil.his"), content);
            return checkHistory(), 0;
        default:
            scratch().write(workFile("torvenil.os"), content);
            return checkSystemList(fuzzing::byteAt(data, size, 1)), 0;
    }
}
