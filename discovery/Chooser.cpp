#include "discovery/Chooser.h"

#include <array>
#include <string>

#include "common/Banner.h"
#include "common/Settings.h"
#include "common/State.h"
#include "discovery/SystemList.h"
#include "platform/console/Console.h"
#include "platform/files/Files.h"

namespace discovery {

namespace {

namespace console = platform::console;

constexpr int kBlack = 0;
constexpr int kLightGrey = 7;
constexpr int kQuestionColumn = 23;
constexpr int kQuestionRow = 3;

// Entries 1 to 26; index 0 is unused.
using ChooserEntries = std::array<std::string, kChooserEntries + 1>;

// Reads up to 26 lines; an empty file reads as one empty line.
int readEntries(ChooserEntries& entries) {
    platform::files::TextFile list;
    platform::files::openTextRead(list, settings::kSystemListFile);
    platform::console::ioCheck();
    int count = 0;
    do {
        entries[++count] = platform::files::readTextLine(list);
        platform::console::ioCheck();
    } while (count < kChooserEntries && !platform::files::textEof(list));
    platform::files::closeText(list);
    platform::console::ioCheck();
    return count;
}

// The whole screen is built in one frame so that a redraw does not flicker.
void drawChooser(const ChooserEntries& entries, int count, int highlight) {
    console::Frame frame;
    console::clearScreen();
    common::printBanner();
    console::writeLine(" Which system choose: ");
    for (int i = 1; i <= count; ++i) {
        bool lit = i == highlight;
        console::setBackground(lit ? kLightGrey : kBlack);
        console::setTextColor(lit ? kBlack : kLightGrey);
        console::writeLine(" " + entries[i] + " ");
        console::setBackground(kBlack);
        console::setTextColor(kLightGrey);
    }
    console::gotoXY(kQuestionColumn, kQuestionRow);
}

// The first line of torvenil.os that names an installation; the first line
// when none does any more.
std::string firstValidLine() {
    platform::files::TextFile list;
    platform::files::openTextRead(list, settings::kSystemListFile);
    platform::console::ioCheck();
    std::string first;
    bool atFirst = true;
    do {
        std::string line = platform::files::readTextLine(list);
        platform::console::ioCheck();
        if (atFirst) first = line;
        atFirst = false;
        if (namesInstallation(line)) {
            first = line;
            break;
        }
    } while (!platform::files::textEof(list));
    platform::files::closeText(list);
    platform::console::ioCheck();
    return first;
}

}  // namespace

void resolveSelectedSystem() {
    // With one known installation the check counted exactly one valid line;
    // that line is taken, not a stale line that happens to stand first.
    if (state::gDiscovery.installationCount == 1) {
        state::gShell.selectedSystemDir = firstValidLine();
    } else if (state::gDiscovery.installationCount >= 2) {
        chooseSystem();
    }
}

void chooseSystem() {
    ChooserEntries entries{};
    int count = readEntries(entries);
    int highlight = 1;
    for (;;) {
        drawChooser(entries, count, highlight);
        int key = console::readKey();
        if (key == platform::console::kKeyEnter) break;
        if (key == platform::console::kScanUp && highlight > 1) --highlight;
        if (key == platform::console::kScanDown && highlight < count) ++highlight;
    }
    state::gShell.selectedSystemDir = entries[highlight];
    console::Frame frame;
    console::clearScreen();
    common::printBanner();
}

}  // namespace discovery
