#include "folders/Add.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "common/State.h"
#include "folders/ActionLog.h"
#include "folders/FolderFiles.h"
#include "inspect/FolderCatalogue.h"
#include "platform/console/Console.h"
#include "platform/console/Program.h"
#include "platform/files/Files.h"

namespace folders {

namespace {

constexpr int32_t kHourHundredths = 360000;

// n / d rounded to the nearest whole number, an exact half to the even one;
// d > 0.
int64_t divideHalfEven(int64_t n, int64_t d) {
    int64_t q = n / d;
    int64_t r = n % d;
    if (r < 0) {
        q -= 1;
        r += d;
    }
    if (2 * r > d || (2 * r == d && q % 2 != 0)) ++q;
    return q;
}

// The kind check of a folder with expected kinds: false (and the two refusal
// lines) when the source is missing or not of an expected kind.
bool sourceHasKind(const inspect::ManagedFolder& row) {
    const std::string& source = state::word(2);
    if (platform::files::findFirst(source, platform::kAttrAnyEntry) &&
        inspect::isExpectedKind(row, inspect::extensionOf(platform::files::foundEntry().name))) {
        return true;
    }
    platform::console::writeLine(" Can't add " + source + " to " + std::string(row.kindFolderName));
    platform::console::writeLine(" File should be " + std::string(row.kindShouldBe));
    return false;
}

// Copies source to destination and prints the completion and statistics
// lines. A destination that could not be made whole is deleted again and
// the program ends with the failure.
void copyIntoFolder(const std::string& source, const std::string& destination, int32_t size) {
    platform::DosTime start, end;
    WholeCopy copy;
    copy.source = source;
    copy.make = [&](platform::files::ByteFile& to) {
        platform::files::createBytes(to, destination);
        return destination;
    };
    copy.closeFirst = CloseFirst::source;
    copy.started = &start;
    copy.ended = &end;
    if (int error = copyWhole(copy)) platform::console::runtimeError(error);
    platform::console::writeLine(" Added " + state::word(3) + " from " + source + " completly");
    platform::console::writeLine(copyStatistics(size, start, end));
}

}  // namespace

int32_t elapsedHundredths(const platform::DosTime& start, const platform::DosTime& end) {
    int32_t e = (end.minute * 6000 + end.second * 100 + end.hundredths) -
                (start.minute * 6000 + start.second * 100 + start.hundredths);
    return e < 0 ? e + kHourHundredths : e;
}

std::string copyStatistics(int32_t size, const platform::DosTime& start,
                           const platform::DosTime& end) {
    int32_t e = elapsedHundredths(start, end);
    int32_t minutes = e / 6000;
    int32_t hundredths = e % 6000;  // S * 100 + C
    // (S + C / 100) * 0.6 in exact integers: hundredths * 3 / 500.
    int64_t f = divideHalfEven(int64_t{hundredths} * 3, 500);
    std::string line = " Written " + std::to_string(size) + " bytes in " + std::to_string(minutes) +
                       "." + std::to_string(f) + " minutes  ";
    if (e > 0) {
        // size / T with T = e / 100 seconds; beyond 32 bits it stays at the
        // largest value rather than wrapping to a wrong one.
        int64_t v = divideHalfEven(int64_t{size} * 100, e);
        v = std::min<int64_t>(v, std::numeric_limits<int32_t>::max());
        v = std::max<int64_t>(v, std::numeric_limits<int32_t>::min());
        line += " (speed " + std::to_string(v) + "b/s)";
    }
    return line;
}

void addToFolder() {
    const std::string& source = state::word(2);
    const std::string& name = state::word(3);
    const std::string& keyword = state::word(4);
    const inspect::ManagedFolder* row = inspect::findFolder(keyword);
    if (row == nullptr || row->addUse == inspect::FolderUse::refused) {
        platform::console::writeLine(" Can't add to " + keyword);
        return;
    }
    if (inspect::hasExpectedKinds(*row) && !sourceHasKind(*row)) return;
    if (row->addUse == inspect::FolderUse::ignored) return;
    // The screen and the log keep the name as typed; the file gets it cut.
    const std::string fileName = folderFileName(name);
    if (fileName.empty()) {
        refuseBadName(name);
        return;
    }
    if (!platform::files::findFirst(source, platform::kAttrAnyEntry)) {
        platform::console::writeLine(" Can't find " + source);
        return;
    }
    int32_t size = platform::files::foundEntry().size;
    std::string destination = inspect::entryPath(*row, fileName);
    if (platform::files::fileExists(destination)) {
        platform::console::writeLine(" Can't rewrite " + name);
        return;
    }
    copyIntoFolder(source, destination, size);
    pushActionLogEntry("Add: " + keyword + "/", name);
}

}  // namespace folders
