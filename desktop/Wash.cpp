#include "desktop/Wash.h"

#include <string_view>

#include "common/Numbers.h"
#include "common/Settings.h"
#include "common/State.h"
#include "desktop/WordScanner.h"
#include "discovery/TreeWalk.h"
#include "platform/console/Console.h"
#include "platform/console/Program.h"
#include "platform/files/Files.h"

namespace desktop {

namespace {

using platform::files::TextFile;

constexpr std::string_view kDesktopWord = "desktop";
constexpr std::string_view kWallpaperWord = "wallpaper";
constexpr std::string_view kPatternWord = "pattern";
constexpr std::string_view kNoneValue = "=(None)";
constexpr std::string_view kFinished =
    " A failed wash is finished: WIN.INI now holds the new text from ___wash";
constexpr std::string_view kInTheWay =
    " ___wash of an earlier wash is in the way, WIN.INI not changed";
constexpr std::string_view kWhatToDo = " Delete ___wash, once you have checked it, to wash again";
constexpr size_t kChunk = 512;

// The wash checks every file step itself, so that it always knows how far
// it got: WIN.INI is emptied only once ___wash is complete, and ___wash is
// deleted only once WIN.INI has been written back completely.
struct Wash {
    std::string winIniPath;
    TextFile winIni;
    TextFile work;
    bool winIniOpen = false;
    bool workOpen = false;
    bool workCreated = false;
    bool winIniTouched = false;
};

// Closes whatever is still open and drops the failures that doing so adds.
void closeQuietly(Wash& wash) {
    if (wash.winIniOpen) platform::files::closeText(wash.winIni);
    if (wash.workOpen) platform::files::closeText(wash.work);
    wash.winIniOpen = wash.workOpen = false;
    (void)platform::takeIoResult();
}

// A file step failed with code: leave WIN.INI whole and end the program with
// the I/O failure report. Before WIN.INI is touched the unfinished work file
// is removed; afterwards it holds the only complete new text and stays.
[[noreturn]] void abandonWash(Wash& wash, int code) {
    closeQuietly(wash);
    if (wash.winIniTouched) {
        platform::console::writeLineUnchecked(
            " WIN.INI could not be rewritten, its full new text is in ___wash");
    } else if (wash.workCreated) {
        platform::files::eraseFile(settings::kWashWorkFile);
        (void)platform::takeIoResult();
    }
    platform::console::runtimeError(code);
}

// Tests the step just made.
void checkStep(Wash& wash) {
    if (int code = platform::takeIoResult(); code != 0) abandonWash(wash, code);
}

bool atEnd(Wash& wash, TextFile& file) {
    bool end = platform::files::textEof(file);
    checkStep(wash);
    return end;
}

char nextChar(Wash& wash, TextFile& file) {
    char c = platform::files::readTextChar(file);
    checkStep(wash);
    return c;
}

// Scans on until word has been read; false when the text ended first.
bool readUntil(Wash& wash, WordRun& run, std::string_view word) {
    while (!atEnd(wash, wash.winIni)) {
        scanChar(run, nextChar(wash, wash.winIni));
        if (justRead(run, word)) return true;
    }
    return false;
}

// Locate and probe: a "desktop" word, and after it "wallpaper" or "pattern".
bool needsWash(Wash& wash) {
    WordRun run;
    if (!readUntil(wash, run, kDesktopWord)) return false;
    bool wallpaperSeen = false;
    bool patternSeen = false;
    while (!(wallpaperSeen && patternSeen) && !atEnd(wash, wash.winIni)) {
        scanChar(run, nextChar(wash, wash.winIni));
        wallpaperSeen = wallpaperSeen || justRead(run, kWallpaperWord);
        patternSeen = patternSeen || justRead(run, kPatternWord);
    }
    return wallpaperSeen || patternSeen;
}

void openWinIni(Wash& wash) {
    platform::files::openTextRead(wash.winIni, wash.winIniPath);
    wash.winIniOpen = true;
    checkStep(wash);
}

void closeWinIni(Wash& wash) {
    wash.winIniOpen = false;
    platform::files::closeText(wash.winIni);
    checkStep(wash);
}

// The new text of WIN.INI: each wallpaper or pattern key followed by
// "=(None)" and CR LF in place of the rest of its line. It is built in
// memory, so that a ___wash left behind can be held against it too.
std::string washedText(Wash& wash) {
    openWinIni(wash);
    std::string text;
    WordRun run;
    while (!atEnd(wash, wash.winIni)) {
        const char c = nextChar(wash, wash.winIni);
        text += c;
        scanChar(run, c);
        if (justRead(run, kWallpaperWord) || justRead(run, kPatternWord)) {
            (void)platform::files::readTextLine(wash.winIni);
            checkStep(wash);
            text += kNoneValue;
            text += "\r\n";
            clearRun(run);
        }
    }
    closeWinIni(wash);
    return text;
}

void writeWorkFile(Wash& wash, std::string_view text) {
    wash.workCreated = true;
    platform::files::createText(wash.work, settings::kWashWorkFile);
    wash.workOpen = true;
    checkStep(wash);
    platform::files::writeText(wash.work, text);
    checkStep(wash);
    wash.workOpen = false;
    platform::files::closeText(wash.work);
    checkStep(wash);
}

// Writes ___wash back over WIN.INI. ___wash is opened and forced onto the
// disk before WIN.INI is emptied, so that a work file that cannot be read
// costs nothing and a crash of the host cannot take both; WIN.INI is on the
// disk in turn before ___wash goes.
void replaceWinIni(Wash& wash) {
    platform::files::openTextRead(wash.work, settings::kWashWorkFile);
    wash.workOpen = true;
    checkStep(wash);
    platform::files::syncFile(settings::kWashWorkFile);
    checkStep(wash);
    wash.winIniTouched = true;
    platform::files::createText(wash.winIni, wash.winIniPath);
    wash.winIniOpen = true;
    checkStep(wash);
    while (!atEnd(wash, wash.work)) {
        const char c = nextChar(wash, wash.work);
        platform::files::writeText(wash.winIni, std::string_view(&c, 1));
        checkStep(wash);
    }
    closeWinIni(wash);
    platform::files::syncFile(wash.winIniPath);
    checkStep(wash);
    wash.winIniTouched = false;
    wash.workOpen = false;
    platform::files::closeText(wash.work);
    checkStep(wash);
    platform::files::eraseFile(settings::kWashWorkFile);
    checkStep(wash);
}

// The whole of a file as bytes, every step tested as the wash's own.
std::string readBytes(Wash& wash, std::string_view path) {
    platform::files::ByteFile file;
    platform::files::openBytesRead(file, path);
    checkStep(wash);
    std::string bytes;
    char chunk[kChunk];
    size_t got;
    while ((got = platform::files::readBlock(file, chunk, kChunk)) > 0) bytes.append(chunk, got);
    checkStep(wash);
    platform::files::closeBytes(file);
    checkStep(wash);
    return bytes;
}

// A ___wash is left only by a wash that failed or was killed. It is copied
// over WIN.INI only where that cannot lose a byte: when WIN.INI is now a
// beginning of it (the rewrite was cut short, and copying only adds to what
// WIN.INI holds), or when it is exactly the new text of WIN.INI as it is (the
// rewrite never began). Any other ___wash (one cut short itself, another
// system's) cannot be told apart from a good one, so it stays, and WIN.INI
// with it. A wash never writes a Ctrl-Z into ___wash; one that holds it is
// not ours, and its copy would stop there.
void finishOrRefuse(Wash& wash) {
    const std::string now = readBytes(wash, wash.winIniPath);
    const std::string kept = readBytes(wash, settings::kWashWorkFile);
    const bool ours = kept.find(platform::files::kCtrlZ) == std::string::npos;
    if (!ours || (!kept.starts_with(now) && kept != washedText(wash))) {
        platform::console::writeLine(kInTheWay);
        platform::console::writeLine(kWhatToDo);
        return;
    }
    replaceWinIni(wash);
    platform::console::writeLine(kFinished);
}

}  // namespace

std::string findWinIni() {
    std::string winIniPath;
    discovery::WalkSteps steps;
    steps.admitSubdirectory = [](const platform::SearchEntry&, const std::string&) {
        return discovery::memoryTestOfWinIniSearch();
    };
    steps.visitEntry = [&winIniPath](const platform::SearchEntry& entry,
                                     const std::string& currentPath) {
        if (entry.name == "WIN.INI") winIniPath = numbers::cutText(currentPath + entry.name);
    };
    steps.afterDirectory = [&winIniPath](bool) {
        return winIniPath.empty() ? discovery::WalkFlow::carryOn : discovery::WalkFlow::endWalk;
    };
    discovery::walkTree(state::gShell.selectedSystemDir, steps);
    return winIniPath;
}

void washDesktop() {
    Wash wash;
    wash.winIniPath = findWinIni();
    if (wash.winIniPath.empty()) {
        platform::console::writeLine(" Can't wash desktop");
        return;
    }
    // Before the probe: a WIN.INI whose rewrite was cut short may have lost
    // its desktop words. A look that fails is not "none there": a new work
    // file would overwrite the only whole text of an earlier wash.
    const bool leftover = platform::files::fileExistsChecked(settings::kWashWorkFile);
    platform::console::ioCheck();
    if (leftover) {
        finishOrRefuse(wash);
        return;
    }
    openWinIni(wash);
    const bool needed = needsWash(wash);
    closeWinIni(wash);
    if (!needed) return;
    writeWorkFile(wash, washedText(wash));
    replaceWinIni(wash);
}

}  // namespace desktop
