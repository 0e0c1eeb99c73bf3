#include "discovery/SystemSize.h"

#include "common/Numbers.h"
#include "common/State.h"
#include "discovery/TreeWalk.h"
#include "platform/console/Console.h"

namespace discovery {

namespace console = platform::console;

std::string formatSystemSize(int64_t total) {
    return numbers::sizeText(total, numbers::UnitStep::atUnit);
}

void measureSystemSize() {
    // 64 bits: a Windows directory above 2 GiB is shown right, not wrapped.
    int64_t sizeTotal = 0;
    WalkSteps steps;
    steps.reads = platform::SearchReads::sizes;
    steps.admitSubdirectory = [](const platform::SearchEntry&, const std::string&) {
        return memoryTestOfSizeWalks();
    };
    steps.visitEntry = [&sizeTotal](const platform::SearchEntry& entry, const std::string&) {
        sizeTotal += entry.sizeWide;
    };
    steps.afterDirectory = [&sizeTotal](bool anotherQueued) {
        if (anotherQueued) {
            console::writeProgress("\r found " + std::to_string(sizeTotal) + "bytes");
        }
        return WalkFlow::carryOn;
    };
    walkTree(state::systemPath("\\"), steps);
    console::write("\r" + std::string(67, ' '));
    console::flush();
    console::write("\r");
    console::flush();
    console::write(" System size ");
    console::flush();
    console::writeLine(formatSystemSize(sizeTotal));
}

}  // namespace discovery
