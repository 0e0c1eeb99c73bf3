/*
 * Writes the banner and the help hint to the console, the banner through the checked line writer
 * and the hint through the unchecked one.
 */
#include "common/Banner.h"

#include <string>

#include "common/Settings.h"
#include "platform/console/Console.h"

namespace common {

namespace {

constexpr char kDoubleLine = '\xCD';
constexpr int kRuleLength = 8;

}  // namespace

void printBanner() {
    // The minor version stands alone, so the line ends in "76".
    platform::console::writeLine(std::string(" Torvenil  ") + settings::kMakerWebAddress + "   " +
                                 std::to_string(settings::kVersionMinor));
    platform::console::writeLine(" " + std::string(kRuleLength, kDoubleLine));
}

void printHelpHint() {
    platform::console::writeLineUnchecked(" For help read file torvenil.txt,");
    platform::console::writeLineUnchecked(" or type readit to display this file");
}

}  // namespace common
