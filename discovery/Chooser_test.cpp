#include "discovery/Chooser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/Settings.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace discovery {
namespace {

using testsupport::countShown;
using testsupport::runSession;
using testsupport::SessionResult;
using testsupport::SessionSetup;
using testsupport::shows;
using testsupport::TempTree;

const std::string kQuestion = " Which system choose: ";
const std::string kDown = "\x1b[B";
const std::string kUp = "\x1b[A";

// Installations C:\W01\ ... on drive C:, W<n> with a WIN.COM of n bytes so
// that the system size tells which one was chosen, all listed in torvenil.os.
struct Installations {
    explicit Installations(int count) {
        std::string list;
        for (int i = 1; i <= count; ++i) {
            std::string dir = (i < 10 ? "W0" : "W") + std::to_string(i);
            c.write(dir + "/WIN.COM", std::string(i, 'x'));
            list += "C:\\" + dir + "\\\r\n";
        }
        work.write("torvenil.os", list);
    }
    SessionResult run(const std::string& keys) {
        return runSession(SessionSetup{
            .drives = {{'C', c.root()}}, .workDir = work.root(), .input = keys + "exit\r"});
    }
    TempTree c, work;
};

TEST(Chooser, KeysMoveTheHighlightWithinItsEnds) {
    struct Case {
        std::string keys;
        int chosen;
        int draws;  // every key but Enter draws the screen again
    };
    const Case cases[] = {
        {"\r", 1, 1},    {kDown + "\r", 2, 3},  // an arrow is two codes: 0, then 80
        {"PP\r", 3, 3},  {"PPP\r", 3, 4},       // stops at the last entry
        {"H\r", 1, 2},                          // and at the first
        {"PPH\r", 2, 4}, {kDown + kDown + kUp + "\r", 2, 7},
        {"x\r", 1, 2},
    };
    for (const Case& k : cases) {
        Installations three(3);
        SessionResult r = three.run(k.keys);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(shows(r, " System size " + std::to_string(k.chosen) + "bytes"))
            << k.keys << r.output;
        EXPECT_EQ(countShown(r, kQuestion), k.draws) << k.keys;
        // The banner of the start, one per drawing, one when the chooser ends.
        std::string banner = std::string(" Torvenil  ") + settings::kMakerWebAddress + "   76";
        EXPECT_EQ(countShown(r, banner), k.draws + 2);
    }
}

TEST(Chooser, DownThenEnterSelectsTheSecondOfTwo) {
    Installations two(2);
    SessionResult r = two.run(kDown + "\r");
    EXPECT_TRUE(shows(r, " C:\\W01\\ "));
    EXPECT_TRUE(shows(r, " C:\\W02\\ "));
    EXPECT_TRUE(shows(r, " System size 2bytes")) << r.output;
}

TEST(Chooser, HighlightCoversTheEntryAndItsBlanksInReversedColours) {
    Installations two(2);
    testsupport::SessionSetup setup = SessionSetup{
        .drives = {{'C', two.c.root()}}, .workDir = two.work.root(), .input = kDown + "\rexit\r"};
    setup.asTerminal = true;
    SessionResult r = runSession(setup);
    const std::string lit = "\x1b[47m\x1b[30m";    // background 7, text 0
    const std::string plain = "\x1b[40m\x1b[37m";  // background 0, text 7
    const std::string firstLit =
        lit + " C:\\W01\\ \r\n" + plain + plain + " C:\\W02\\ \r\n" + plain;
    const std::string secondLit =
        plain + " C:\\W01\\ \r\n" + plain + lit + " C:\\W02\\ \r\n" + plain;
    size_t first = r.output.find(firstLit);
    size_t second = r.output.find(secondLit);
    ASSERT_NE(first, std::string::npos) << r.output;
    ASSERT_NE(second, std::string::npos) << r.output;
    EXPECT_LT(first, second);
    // The cursor waits behind the question.
    EXPECT_NE(r.output.find(secondLit + "\x1b[3;23H"), std::string::npos);
}

TEST(Chooser, ShowsTheFirstTwentySixLinesOnly) {
    Installations thirty(30);
    SessionResult r = thirty.run(std::string(30, 'P') + "\r");
    EXPECT_TRUE(shows(r, " C:\\W26\\ "));
    EXPECT_FALSE(shows(r, " C:\\W27\\ "));
    EXPECT_TRUE(shows(r, " System size 26bytes")) << r.output;
}

}  // namespace
}  // namespace discovery
