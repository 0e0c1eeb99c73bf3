#include "discovery/SystemList.h"

#include <array>
#include <string>
#include <string_view>

#include "common/Numbers.h"
#include "common/Settings.h"
#include "common/State.h"
#include "discovery/TreeWalk.h"
#include "platform/Machine.h"
#include "platform/Unreached.h"
#include "platform/base/Heap.h"
#include "platform/console/Console.h"
#include "platform/console/Program.h"
#include "platform/files/Files.h"

namespace discovery {

namespace {

namespace console = platform::console;

// A directory holding any one of these files is an installation. The search
// and the start-up check use the same list, so that what one finds the other
// recognises.
constexpr std::array<std::string_view, 8> kScanMarkerNames = {
    "WIN.COM",      "EXPLORER.EXE", "RUNDLL.EXE",  "RUNDLL32.EXE",
    "SCANREGW.EXE", "REGEDIT.EXE",  "WINFILE.EXE", "WINVER.EXE",
};

constexpr std::array<const char*, 4> kSpinnerTexts = {
    " Wait            ",
    " Wait ...        ",
    " Wait ... ...    ",
    " Wait ... ... ...",
};

// Bytes beyond the name that the search wants free before it queues a folder.
constexpr int64_t kScanHeadroom = 128;

void advanceSpinner() {
    auto& discovery = state::gDiscovery;
    discovery.scanSpinner = (discovery.scanSpinner + 1) % 4;
    // One frame: the clearing goes with the text it clears for.
    console::writeProgress("\r          \r" + std::string(kSpinnerTexts[discovery.scanSpinner]));
}

Admission admitWhileSearching(const platform::SearchEntry& entry, const std::string& current) {
    advanceSpinner();
    int64_t largest = platform::heapLargestBlock();
    bool roomForName = largest > static_cast<int64_t>(entry.name.size()) + kScanHeadroom;
    // The node itself must fit too, or queuing it would be a failed memory
    // request; the search is meant to go on, shorter, when memory is short.
    bool roomForNode = largest >= kPathNodeBytes;
    if (roomForName && roomForNode && current.size() < numbers::kMaxText) return Admission::admit;
    return Admission::skip;
}

void searchDrive(char drive, platform::files::TextFile& list) {
    state::gDiscovery.driveFound = false;
    WalkSteps steps;
    // What the walk queues, leaves unlisted and is done with tells the note
    // after a fruitless search where to look for an installation beyond its
    // reach, and in which order.
    steps.admitSubdirectory = [drive](const platform::SearchEntry& entry,
                                      const std::string& current) {
        Admission admission = admitWhileSearching(entry, current);
        if (admission == Admission::admit) platform::noteFolderQueued(drive);
        return admission;
    };
    steps.visitEntry = [&list](const platform::SearchEntry& entry, const std::string& current) {
        if (!isInstallationMarker(entry.name)) return;
        state::gDiscovery.driveFound = true;
        ++state::gDiscovery.installationCount;
        platform::files::writeTextLine(list, current);
        platform::console::ioCheck();
    };
    steps.stopListing = [] { return state::gDiscovery.driveFound; };
    steps.notListed = [drive](const platform::SearchEntry& entry, const std::string& current,
                              bool queued) {
        platform::noteFolderNotListed(drive, current, entry.name, queued);
    };
    steps.afterDirectory = [drive](bool) {
        platform::noteFolderDone(drive);
        return WalkFlow::carryOn;
    };
    steps.reads = platform::SearchReads::namesAndKinds;
    platform::searchWalkBegins(drive);
    walkTree(std::string(1, drive) + ":\\", steps);
    // A walk that found one cut listings short: it did not meet everything.
    if (!state::gDiscovery.driveFound) platform::searchWalkEnds(drive);
}

}  // namespace

bool isInstallationMarker(std::string_view name) {
    for (std::string_view marker : kScanMarkerNames) {
        if (name == marker) return true;
    }
    return false;
}

const char* spinnerText(int state) {
    return kSpinnerTexts[state & 3];
}

char scanEndDriveFor(char firstCdromDrive) {
    return firstCdromDrive < 'C' ? 'Z' : firstCdromDrive;
}

bool namesInstallation(const std::string& line) {
    bool found = false;
    // All names are looked for, whatever the earlier ones found: each search
    // leaves its mark on the shared search record.
    for (std::string_view marker : kScanMarkerNames) {
        if (platform::files::fileExists(numbers::cutText(line + std::string(marker)))) found = true;
    }
    return found;
}

void verifySystemList() {
    auto& discovery = state::gDiscovery;
    discovery.needsRescan = true;
    if (!platform::files::fileExists(settings::kSystemListFile)) return;
    platform::files::TextFile list;
    platform::files::openTextRead(list, settings::kSystemListFile);
    platform::console::ioCheck();
    do {
        discovery.needsRescan = true;
        std::string line = platform::files::readTextLine(list);
        platform::console::ioCheck();
        if (namesInstallation(line)) discovery.needsRescan = false;
        if (!discovery.needsRescan) ++discovery.installationCount;
    } while (!platform::files::textEof(list));
    platform::files::closeText(list);
    platform::console::ioCheck();
}

namespace {

// The work file of an unfinished search: when the search is cut short
// (Ctrl-Break, an I/O failure report) it is closed and deleted, and
// torvenil.os keeps the list it had.
class UnfinishedList {
  public:
    explicit UnfinishedList(platform::files::TextFile& list) : list_(list) {}
    UnfinishedList(const UnfinishedList&) = delete;
    UnfinishedList& operator=(const UnfinishedList&) = delete;
    ~UnfinishedList() {
        // Only a program that is ending gets here unfinished: what these
        // steps leave pending goes nowhere.
        if (finished_) return;
        if (list_.file) platform::files::closeText(list_);
        platform::files::eraseFile(settings::kSystemListWorkFile);
        platform::takeIoResult();
    }
    void finish() { finished_ = true; }

  private:
    platform::files::TextFile& list_;
    bool finished_ = false;
};

}  // namespace

void scanForInstallations() {
    auto& discovery = state::gDiscovery;
    platform::files::TextFile list;
    platform::files::createText(list, settings::kSystemListWorkFile);
    platform::console::ioCheck();
    UnfinishedList unfinished(list);
    std::optional<char> cdrom = platform::firstCdromDrive();
    discovery.scanEndDrive = scanEndDriveFor(cdrom.value_or('A'));
    discovery.scanSpinner = 0;
    // A CD-ROM at C: leaves nothing to search; the loop then walks no drive.
    for (char drive = 'C'; drive < discovery.scanEndDrive; ++drive) searchDrive(drive, list);
    platform::files::closeText(list);
    platform::console::ioCheck();
    // Only a whole list replaces the old one, in one step.
    platform::files::replaceFile(settings::kSystemListWorkFile, settings::kSystemListFile);
    platform::console::ioCheck();
    unfinished.finish();
    console::write("\r To select operating system you need restart application");
}

void runStartupCheck() {
    auto& discovery = state::gDiscovery;
    discovery.installationCount = 0;
    console::write(" Wait ");
    verifySystemList();
    if (discovery.needsRescan) {
        discovery.installationCount = 0;
        scanForInstallations();
    }
    if (discovery.installationCount == 0) {
        console::write("\r Windows not found!");
        console::writeLine();
        platform::noteNoInstallationFound();
        platform::console::endProgram(0);
    }
    console::write("\r Windows found");
    console::writeLine();
    console::writeLine(std::string(" ").append(13, '\xC4'));
}

void runRescan() {
    scanForInstallations();
    console::write("\r");
    console::writeLine();
}

}  // namespace discovery
