/*
 * Runs the installation search and the check of torvenil.os and compares what they print and save.
 * Most cases start a whole session over temporary trees that stand in for drives, with torvenil.os
 * in a work folder of its own serving as both input and result. The scripted keys must end the
 * session with exit, and a list of several installations needs an Enter first, because the chooser
 * asks before the prompt appears. The last case calls the two list functions directly, since it
 * has to make single file steps fail.
 */
#include "discovery/SystemList.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/State.h"
#include "platform/Machine.h"
#include "platform/base/TestSeams.h"
#include "platform/console/Program.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace discovery {
namespace {

using testsupport::runSession;
using testsupport::SessionResult;
using testsupport::SessionSetup;
using testsupport::shows;
using testsupport::TempTree;

// It ends without a line end, so what start-up prints next lands on top of it.
const std::string kSearchDone = " To select operating system you need restart application";
const std::string kRule =
    " \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500";

// A frame is preceded by a blanked stretch between two carriage returns, so each one is drawn from
// column 1 over the frame before it.
std::string spinnerStep(int state) {
    return "\r          \r" + std::string(spinnerText(state));
}

// The screen line left when text is written from column 1 over the search's
// closing message.
std::string overSearchMessage(const std::string& text) {
    // The tail of the longer message stays on screen. " Windows found" has 14 characters, so the
    // line reads " Windows foundrating system you need restart application". The text must not be
    // longer than the message, or substr throws.
    return text + kSearchDone.substr(text.size());
}

// The state is advanced before a frame is drawn and wraps after 3, which is why five
// subdirectories give 1, 2, 3, 0, 1 and why the pipe's single frame is state 1.
TEST(InstallationSearch, SpinnerThenClosingMessageThenWindowsFoundOverIt) {
    // A terminal gets one spinner frame per subdirectory met: A, B, C, D,
    // WINDOWS, then the marker stops the listing of WINDOWS before ZZZ. A
    // pipe gets the last frame of the run only.
    const std::string everyFrame =
        spinnerStep(1) + spinnerStep(2) + spinnerStep(3) + spinnerStep(0) + spinnerStep(1);
    for (bool asTerminal : {true, false}) {
        TempTree c, work;
        for (const char* dir : {"A", "B", "C", "D"}) c.mkdir(dir);
        c.write("WINDOWS/WIN.COM", "w");
        c.write("WINDOWS/ZZZ/WIN.COM", "deeper, never reached");
        SessionSetup setup{.drives = {{'C', c.root()}}, .workDir = work.root(), .input = "exit\r"};
        setup.asTerminal = asTerminal;
        SessionResult r = runSession(setup);
        EXPECT_EQ(r.exitCode, 0);
        // The pieces are joined into one string and looked for as a whole, so any stray output
        // between the spinner, the closing message and the rule makes the case fail.
        std::string expected = " Wait " + (asTerminal ? everyFrame : spinnerStep(1)) + "\r" +
                               kSearchDone + "\r Windows found\r\n" + kRule + "\r\n";
        EXPECT_NE(r.output.find(expected), std::string::npos) << asTerminal << r.output;
        EXPECT_TRUE(shows(r, overSearchMessage(" Windows found")));
        EXPECT_TRUE(shows(r, kRule));
        EXPECT_EQ(work.read("torvenil.os"), "C:\\WINDOWS\\\r\n");
    }
}

// A drive gives at most one line, and a drive without a marker, such as F:, gives none. The saved
// names are upper case whatever the host's spelling.
TEST(InstallationSearch, OneUpperCaseLinePerDriveInDriveOrder) {
    TempTree c, d, e, f, work;
    c.write("win98/Explorer.exe", "x");  // host names in lower case
    d.write("WINVER.EXE", "x");          // a marker in the drive root
    // E: holds three; the first in breadth-first order wins: Y, listed
    // before Z and before B's subfolder DEEP.
    e.write("B/DEEP/WIN.COM", "x");
    e.write("Y/WINFILE.EXE", "x");
    e.write("Z/WIN.COM", "x");
    f.write("NOTHING/README.TXT", "x");
    // Three saved lines bring up the chooser, so the first carriage return is used up there and
    // only the rest of the input reaches the prompt.
    SessionResult r = runSession(  // Enter picks the first in the chooser
        SessionSetup{.drives = {{'C', c.root()}, {'D', d.root()}, {'E', e.root()}, {'F', f.root()}},
                     .workDir = work.root(),
                     .input = "\rexit\r"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(work.read("torvenil.os"), "C:\\WIN98\\\r\nD:\\\r\nE:\\Y\\\r\n");
}

// The bound is exclusive: a CD-ROM at E: still lets D: be searched. Without a CD-ROM the bound is
// Z, so Y: is the last drive visited although Z: holds a marker too.
TEST(InstallationSearch, StopsShortOfTheFirstCdromDrive) {
    struct Case {
        std::optional<char> cdrom;
        std::string list;
    };
    const Case cases[] = {
        {'D', "C:\\WIN\\\r\n"},
        {'E', "C:\\WIN\\\r\nD:\\WIN\\\r\n"},
        {std::nullopt, "C:\\WIN\\\r\nD:\\WIN\\\r\nY:\\WIN\\\r\n"},  // Z: is never searched
    };
    for (const Case& k : cases) {
        TempTree c, d, y, z, work;
        for (TempTree* t : {&c, &d, &y, &z}) t->write("WIN/WIN.COM", "x");
        SessionSetup setup{
            .drives = {{'C', c.root()}, {'D', d.root()}, {'Y', y.root()}, {'Z', z.root()}},
            .workDir = work.root(),
            .input = "\rexit\r"};
        setup.cdrom = k.cdrom;
        SessionResult r = runSession(setup);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(work.read("torvenil.os"), k.list) << k.cdrom.value_or('-');
    }
}

// The second case does hold a marker on C:, so it shows that the drive bound alone can leave the
// search without a result.
TEST(InstallationSearch, NothingFoundEndsWithExitZeroAndSavesNothing) {
    struct Case {
        std::optional<char> cdrom;
        bool marker;
    };
    // No marker anywhere; or a CD-ROM at C:, which leaves no drive to search.
    for (const Case& k : {Case{std::nullopt, false}, Case{'C', true}}) {
        TempTree c, work;
        c.write("DOS/COMMAND.COM", "x");
        // WIN.INI is an ordinary Windows file but no marker, so a folder holding just that must
        // not count as an installation.
        c.write(k.marker ? "WINDOWS/WIN.COM" : "WINDOWS/WIN.INI", "x");
        SessionSetup setup{.drives = {{'C', c.root()}}, .workDir = work.root(), .input = "exit\r"};
        setup.cdrom = k.cdrom;
        SessionResult r = runSession(setup);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(shows(r, overSearchMessage(" Windows not found!"))) << r.output;
        EXPECT_FALSE(shows(r, " Windows found"));
        EXPECT_EQ(work.read("torvenil.os"), "");
        // The list file exists but is empty, and nothing else is in the folder, so the search has
        // left no work file behind.
        EXPECT_EQ(work.list(""), std::vector<std::string>{"torvenil.os"});
    }
}

// The search leaves out a folder it has no memory to queue, where the size walk would end the
// program. D: has no subdirectory, so the size walk after the search meets no memory test and the
// session reaches its prompt.
TEST(InstallationSearch, ShortHeapLeavesFoldersOutButNeverStops) {
    TempTree c, d, work;
    c.write("WINDOWS/WIN.COM", "x");  // needs a queued folder: left out
    d.write("WIN.COM", "x");          // in the root: found
    SessionSetup setup{
        .drives = {{'C', c.root()}, {'D', d.root()}}, .workDir = work.root(), .input = "exit\r"};
    setup.heapBytes = 300;
    SessionResult r = runSession(setup);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(work.read("torvenil.os"), "D:\\\r\n");
}

// The last line of the list decides whether a search is needed, and the selected folder must be a
// valid one. The two folders hold 100 and 7 bytes, so the printed size tells which of them was
// selected.
TEST(StartupCheck, ValidLastLineMeansNoSearch) {
    struct Case {
        const char* list;
        const char* sizeLine;  // tells which line became SelectedSystemDir
    };
    const Case cases[] = {
        {"C:\\WINDOWS\\\r\n", " System size 100bytes"},
        // A stale first line: the one valid line is taken, not the first.
        {"C:\\OLD\\\r\nC:\\WINDOWS\\\r\n", " System size 100bytes"},
        // Marker names of the search are recognised by the check too.
        {"C:\\ONLY32\\\r\n", " System size 7bytes"},
    };
    for (const Case& k : cases) {
        TempTree c, work;
        c.write("WINDOWS/WIN.COM", std::string(100, 'w'));
        c.write("ONLY32/RUNDLL32.EXE", "rundll3");
        work.write("torvenil.os", k.list);
        SessionResult r = runSession(
            SessionSetup{.drives = {{'C', c.root()}}, .workDir = work.root(), .input = "exit\r"});
        EXPECT_EQ(r.exitCode, 0);
        // Both trees have subdirectories, so a search would have drawn spinner frames. Their
        // absence shows that the list was accepted as it stood.
        EXPECT_EQ(r.output.find("Wait ..."), std::string::npos) << k.list;
        EXPECT_TRUE(shows(r, " Windows found")) << r.output;
        EXPECT_TRUE(shows(r, k.sizeLine)) << k.list << r.output;
        // The check only reads: even the stale first line of the second case stays in the file.
        EXPECT_EQ(work.read("torvenil.os"), k.list);
    }
}

// 256 is the first count that does not fit in 8 bits. Kept in a byte it would wrap to 0 and look
// like an empty list. The lines all name the same folder, and the repeats are counted, not merged.
TEST(StartupCheck, CountsPastTwoHundredFiftyFiveInstallations) {
    TempTree c, work;
    c.write("WINDOWS/WIN.COM", "x");
    std::string list;
    for (int i = 0; i < 256; ++i) list += "C:\\WINDOWS\\\r\n";
    work.write("torvenil.os", list);
    SessionResult r = runSession(
        SessionSetup{.drives = {{'C', c.root()}}, .workDir = work.root(), .input = "\rexit\r"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(shows(r, " Windows found")) << r.output;
    EXPECT_TRUE(shows(r, " Which system choose: "));
    EXPECT_EQ(work.read("torvenil.os"), list);
}

// A valid first line does not save a list whose last line is stale. The empty string stands for a
// list file without content, nullptr for no file at all.
TEST(StartupCheck, StaleLastLineOrMissingListSearchesAgain) {
    const char* const lists[] = {"C:\\WINDOWS\\\r\nC:\\GONE\\\r\n", "", nullptr};
    for (const char* list : lists) {
        TempTree c, work;
        c.write("WINDOWS/WIN.COM", "x");
        if (list != nullptr) work.write("torvenil.os", list);
        SessionResult r = runSession(
            SessionSetup{.drives = {{'C', c.root()}}, .workDir = work.root(), .input = "exit\r"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.output.find(kSearchDone), std::string::npos);
        EXPECT_EQ(work.read("torvenil.os"), "C:\\WINDOWS\\\r\n");
    }
}

// The starting list is valid, so start-up does not search and the closing message can come only
// from the two commands. The list is rewritten, not extended: after two searches C: still appears
// once.
TEST(RescanCommand, RewritesTheListAndEndsItsLine) {
    TempTree c, d, work;
    c.write("WINDOWS/WIN.COM", std::string(100, 'w'));
    d.write("WIN/WIN.COM", "x");
    work.write("torvenil.os", "C:\\WINDOWS\\\r\n");
    SessionResult r = runSession(SessionSetup{.drives = {{'C', c.root()}, {'D', d.root()}},
                                              .workDir = work.root(),
                                              .input = "rescan\rscan\rexit\r"});
    EXPECT_EQ(r.exitCode, 0);
    // After the message come the command's own carriage return and line end, which keep the
    // message on a line of its own instead of letting the prompt overwrite it.
    EXPECT_NE(r.output.find("\r" + kSearchDone + "\r\r\n"), std::string::npos) << r.output;
    EXPECT_TRUE(shows(r, kSearchDone));
    EXPECT_EQ(work.read("torvenil.os"), "C:\\WINDOWS\\\r\nD:\\WIN\\\r\n");
}

// Failures of the list's own file steps end the program with the report,
// and torvenil.os keeps the list it had: a search writes its new list to a
// work file and puts it in place only when whole.
TEST(SystemListFailure, EveryFileStepOfTheListIsCheckedAndTheOldListKept) {
    using platform::seams::FileStep;
    struct Case {
        const char* what;
        std::function<void()> run;
        FileStep step;
        int errnoValue;
    };
    const Case cases[] = {
        {"verify open", verifySystemList, FileStep::open, EACCES},
        {"verify read", verifySystemList, FileStep::read, EIO},
        {"verify close", verifySystemList, FileStep::close, EIO},
        {"scan create", scanForInstallations, FileStep::create, EACCES},
        {"scan write", scanForInstallations, FileStep::write, ENOSPC},
        {"scan close", scanForInstallations, FileStep::close, ENOSPC},
        {"scan rename", scanForInstallations, FileStep::rename, EACCES},
    };
    const std::string oldList = "C:\\OLD\\\r\nC:\\WINDOWS\\\r\n";
    for (const Case& k : cases) {
        TempTree c, work;
        c.write("WINDOWS/WIN.COM", "x");
        work.write("torvenil.os", oldList);
        testsupport::SessionSetup setup;
        setup.drives = {{'C', c.root()}};
        setup.workDir = work.root();
        ASSERT_EQ(testsupport::startSession(setup), "");
        // The failure is armed after the session has started, so that it strikes in the function
        // under test.
        platform::seams::failStep(k.step, 1, k.errnoValue);
        testsupport::StepOutcome ran = testsupport::runStep(k.run);
        // A function that returns normally has no exit code. It becomes 0 here and fails the check
        // for a nonzero code below.
        int exitCode = ran.exitCode.value_or(0);
        std::string out = ran.output;
        char report[32];
        // The report must carry the same number as the exit code, padded to three digits: code 5
        // would be looked for as "Runtime error 005 at ".
        std::snprintf(report, sizeof report, "Runtime error %03d at ", exitCode);
        EXPECT_NE(exitCode, 0) << k.what;
        EXPECT_NE(out.find(report), std::string::npos) << k.what << ": " << out;
        EXPECT_EQ(out.find(kSearchDone), std::string::npos) << k.what;
        platform::resetMachine();
        EXPECT_EQ(work.read("torvenil.os"), oldList) << k.what;
        EXPECT_EQ(work.list(""), std::vector<std::string>{"torvenil.os"}) << k.what;
    }
}

}  // namespace
}  // namespace discovery
