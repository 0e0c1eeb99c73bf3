#include "shell/Informational.h"

#include <array>
#include <optional>
#include <string_view>

#include "common/Numbers.h"
#include "common/Settings.h"
#include "common/State.h"
#include "platform/base/Heap.h"
#include "platform/base/Self.h"
#include "platform/console/Console.h"
#include "platform/files/Files.h"
#include "platform/files/InstalledData.h"
#include "shell/CopyBuffer.h"

namespace shell {

namespace {

constexpr std::array<std::string_view, 7> kDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};

constexpr int kReaditPage = 23;
constexpr int kLargestHeapCount = 32767;  // the count is a signed 16-bit number

std::string twoDigits(int value) {
    std::string text = std::to_string(value);
    return value < 10 ? "0" + text : text;
}

std::string_view daySuffix(int day) {
    switch (day) {
        case 1:
        case 21:
        case 31:
            return "st";
        case 2:
        case 22:
            return "nd";
        case 3:
        case 23:
            return "rd";
        default:
            return "th";
    }
}

std::string fourDigits(int value) {
    std::string text = std::to_string(value);
    while (text.size() < 4) text.insert(0, "0");
    return text;
}

// ver's notice: more than 6 months away from the release month, or another year.
bool versionSeemsStale(const platform::DosDate& date) {
    int distance = date.month - settings::kReleaseMonth;
    return date.year != settings::kReleaseYear || distance > 6 || distance < -6;
}

}  // namespace

std::string clockLine(const platform::DosTime& time, const platform::DosDate& date) {
    std::string line = " Actual time " + std::to_string(time.hour) + ":" + twoDigits(time.minute) +
                       ":" + twoDigits(time.second) + "." + twoDigits(time.hundredths);
    line += ", ";
    line += kDayNames[static_cast<size_t>(date.dayOfWeek) % kDayNames.size()];
    line += "  " + fourDigits(date.year) + " " + twoDigits(date.month) + " " +
            std::to_string(date.day) + std::string(daySuffix(date.day));
    return line;
}

std::string verSizePart(int64_t bytes) {
    if (bytes <= 0) return "";
    return ", size " + numbers::sizeText(bytes, numbers::UnitStep::pastUnit, numbers::kMega);
}

void runClock() {
    platform::DosTime time = platform::getTime();
    platform::DosDate date = platform::getDate();
    platform::console::writeLine(clockLine(time, date));
}

void runVer() {
    namespace console = platform::console;
    console::writeLine(" Torvenil v" + std::to_string(settings::kVersionMajor) + "." +
                       std::to_string(settings::kVersionMinor));
    console::writeLine(" release " + std::to_string(settings::kReleaseDay) + "th December " +
                       std::to_string(settings::kReleaseYear) +
                       verSizePart(platform::ownProgramSize()));
    if (versionSeemsStale(platform::getDate())) {
        console::writeLine(" This version seems to be not actual");
    }
    console::writeLine(std::string(" ") + settings::kMakerWebAddress);
}

void runCls() {
    platform::console::clearScreen();
}

// None of readit's steps is checked: a file that cannot be read ends the
// listing, and its failure stays pending for the next prompt.
// The working directory's torvenil.txt comes first; only without it is the
// copy installed with the program shown.
void runReadit() {
    namespace console = platform::console;
    platform::files::TextFile file;
    if (platform::files::fileExists(settings::kHelpFile)) {
        platform::files::openTextRead(file, settings::kHelpFile);
    } else if (platform::files::installedFileExists(settings::kHelpFile)) {
        platform::files::openInstalledTextRead(file, settings::kHelpFile);
    } else {
        console::writeLineUnchecked(" Can't find torvenil.txt");
        console::writeLineUnchecked(std::string(" Download ") + settings::kHelpArchiveAddress);
        return;
    }
    // A file that never opened is not closed: that would replace the open's
    // error number with "file not open".
    bool opened = !platform::ioPending();
    int counter = 0;
    while (!platform::ioPending()) {
        console::writeLineUnchecked(" " + platform::files::readTextLine(file));
        if (++counter == kReaditPage) {
            console::writeLineUnchecked(" Press enter to continue");
            console::waitForLine();
            counter = 0;
        }
        if (platform::files::textEof(file)) break;
    }
    if (opened) platform::files::closeText(file);
}

void runList() {
    platform::files::TextFile file;
    platform::files::openTextRead(file, settings::kSystemListFile);
    platform::console::ioCheck();
    do {
        std::string line = platform::files::readTextLine(file);
        platform::console::ioCheck();
        platform::console::writeLine(" " + line);
    } while (!platform::files::textEof(file));
    platform::console::ioCheck();
    platform::files::closeText(file);
    platform::console::ioCheck();
}

// A count above 32767 does not fit the signed 16-bit count and is read as no
// number; one too small to hold a copy step is refused.
void runHeap() {
    std::optional<int32_t> number = numbers::readNumber(state::word(2));
    if (!number || *number < kMinCopyBuffer || *number > kLargestHeapCount) return;
    auto count = static_cast<uint16_t>(*number);
    uint16_t previous = state::gShell.copyBuffer.size;
    releaseCopyBuffer();
    takeCopyBuffer(count < platform::heapLargestBlock() ? count : previous);
}

}  // namespace shell
