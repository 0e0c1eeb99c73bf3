/*
 * Runs the informational commands and heap through whole shell sessions and compares what they
 * print. Typed keys go in as one string with \r for Enter, and reply picks the lines that followed
 * one typed command. Where the clock, heap or program size matters, setup returns a SessionSetup
 * that is changed before runSession; otherwise run does both steps. The size text is tested by
 * calling verSizePart directly, and the heap test looks at state::gShell once its session is over.
 */
#include "shell/Informational.h"

#include <gtest/gtest.h>

#include "common/State.h"
#include "tests/support/ShellFixture.h"

namespace {

using testsupport::reply;
using testsupport::ShellMachine;
using Lines = std::vector<std::string>;

// Hour and day are printed without padding, while minute, second, hundredths and month get two
// digits. The last number of a date indexes the day names from 0 for Sunday and is not worked out
// from the date. Days 11, 12 and 13 take th although they end in 1, 2 and 3.
TEST(ClockCommand, TwoDigitFieldsDayNamesAndSuffixesOnASetClock) {
    struct Case {
        platform::DosTime time;
        platform::DosDate date;
        std::string line;
    };
    std::vector<Case> cases = {
        {{9, 5, 3, 7}, {2008, 12, 16, 2}, " Actual time 9:05:03.07, Tuesday  2008 12 16th"},
        {{8, 4, 5, 6}, {2008, 3, 1, 6}, " Actual time 8:04:05.06, Saturday  2008 03 1st"},
        {{0, 0, 0, 0}, {2009, 1, 2, 5}, " Actual time 0:00:00.00, Friday  2009 01 2nd"},
        {{23, 59, 59, 99}, {2010, 10, 3, 0}, " Actual time 23:59:59.99, Sunday  2010 10 3rd"},
        {{12, 10, 10, 10}, {2008, 6, 11, 3}, " Actual time 12:10:10.10, Wednesday  2008 06 11th"},
    };
    // Day names and suffixes, all at 1:02:03.04.
    const std::pair<platform::DosDate, const char*> days[] = {
        {{2008, 6, 12, 4}, "Thursday  2008 06 12th"},
        {{2008, 6, 13, 5}, "Friday  2008 06 13th"},
        {{2008, 6, 21, 6}, "Saturday  2008 06 21st"},
        {{2008, 6, 22, 0}, "Sunday  2008 06 22nd"},
        {{2008, 6, 23, 1}, "Monday  2008 06 23rd"},
        {{2008, 12, 31, 3}, "Wednesday  2008 12 31st"},
        {{2008, 12, 30, 2}, "Tuesday  2008 12 30th"},
    };
    for (const auto& [date, day] : days) {
        cases.push_back({{1, 2, 3, 4}, date, std::string(" Actual time 1:02:03.04, ") + day});
    }
    for (const Case& c : cases) {
        ShellMachine m;
        testsupport::SessionSetup s = m.setup("clock\rexit\r");
        s.time = c.time;
        s.date = c.date;
        EXPECT_EQ(reply(testsupport::runSession(s), "clock"), Lines{c.line});
    }
}

// A unit is left only when its limit is passed: 1024 is still bytes, 1048576 still k. Exact halves
// go to the even number, so 1536 (1.5k) and 2560 (2.5k) both give 2k, while 3584 (3.5k) gives 4k.
TEST(VerSizePart, BytesUpTo1024ThenKThenMHalvesToEven) {
    struct Case {
        int64_t bytes;
        std::string part;
    } cases[] = {
        {0, ""},
        {1, ", size 1bytes"},
        {1024, ", size 1024bytes"},
        {1025, ", size 1k"},
        {1536, ", size 2k"},
        {2560, ", size 2k"},
        {3584, ", size 4k"},
        {71664, ", size 70k"},
        {1048576, ", size 1024k"},
        {1048577, ", size 1M"},
        {2621440, ", size 2M"},
        {3670016, ", size 4M"},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::verSizePart(c.bytes), c.part) << c.bytes;
}

TEST(ClockCommand, DayIsTheSameCommand) {
    ShellMachine m;
    testsupport::SessionResult r = m.run("day\rexit\r");
    EXPECT_EQ(reply(r, "day"), Lines{" Actual time 9:05:03.07, Tuesday  2008 12 16th"});
}

// The notice depends on year and month alone. Against the December release, June is a distance of
// -6 and passes, May is -7 and brings the notice, and another year brings it even in December.
TEST(VerCommand, ThreeLinesInTheReleaseHalfYearFourOutsideIt) {
    struct Case {
        platform::DosDate date;
        bool notice;
    } cases[] = {
        {{2008, 12, 16, 2}, false}, {{2008, 6, 1, 0}, false},  {{2008, 5, 31, 6}, true},
        {{2008, 1, 1, 2}, true},    {{2009, 12, 16, 3}, true}, {{2007, 12, 16, 0}, true},
    };
    for (const Case& c : cases) {
        ShellMachine m;
        testsupport::SessionSetup s = m.setup("ver\rexit\r");
        s.date = c.date;
        s.programSize = 71664;
        Lines expected{" Torvenil v0.76", " release 16th December 2008, size 70k"};
        if (c.notice) expected.push_back(" This version seems to be not actual");
        expected.push_back(" http://torvenil.example.org");
        EXPECT_EQ(reply(testsupport::runSession(s), "ver"), expected)
            << c.date.year << "-" << c.date.month;
    }
}

TEST(VerCommand, ShowsTheRealProgramFileSize) {
    ShellMachine m;
    testsupport::SessionResult r = m.run("ver\rexit\r");
    Lines lines = reply(r, "ver");
    ASSERT_GE(lines.size(), 2u);
    // The test binary is well above a megabyte; its size shows in M.
    EXPECT_EQ(lines[1].rfind(" release 16th December 2008, size ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].back(), 'M') << lines[1];
}

std::string numberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "help line " + std::to_string(i) + "\r\n";
    return text;
}

Lines expectedPages(int count) {
    Lines lines;
    for (int i = 1; i <= count; ++i) {
        lines.push_back(" help line " + std::to_string(i));
        if (i % 23 == 0) {
            lines.push_back(" Press enter to continue");
            lines.push_back("typed");  // the echo of the line read at the pause
        }
    }
    return lines;
}

TEST(ReaditCommand, PausesAfterEvery23LinesAlsoAtTheEnd) {
    for (int count : {1, 22, 23, 24, 46}) {
        ShellMachine m;
        m.work.write("torvenil.txt", numberedLines(count));
        std::string answers;
        // One answer for each pause: 22 / 23 is 0, 46 / 23 is 2. With too few, a pause would
        // swallow the exit line.
        for (int i = 0; i < count / 23; ++i) answers += "typed\r";
        testsupport::SessionResult r = m.run("readit\r" + answers + "exit\r");
        EXPECT_EQ(reply(r, "readit"), expectedPages(count)) << count << " lines";
        EXPECT_EQ(r.exitCode, 0);
    }
}

// The loop in runReadit reads a line before it asks for the end of the file, so an empty file
// still yields one empty line, printed as the leading space alone.
TEST(ReaditCommand, AnEmptyFileShowsOneBlankAndAMissingOneTwoLines) {
    ShellMachine m;
    m.work.write("torvenil.txt", "");
    EXPECT_EQ(reply(m.run("readit\rexit\r"), "readit"), Lines{" "});

    ShellMachine bare;
    EXPECT_EQ(reply(bare.run("readit\rexit\r"), "readit"),
              (Lines{" Can't find torvenil.txt",
                     " Download http://torvenil.example.org/torvenil-help.zip"}));
}

// The working directory's file comes first, the installed copy only when
// there is none there, and the missing-file lines only when neither exists.
TEST(ReaditCommand, ReadsTheWorkingCopyFirstThenTheInstalledOne) {
    struct Case {
        const char* working;    // torvenil.txt in the working directory, if any
        const char* installed;  // torvenil.txt in the installed folder, if any
        Lines shown;
    };
    const Lines missing = {" Can't find torvenil.txt",
                           " Download http://torvenil.example.org/torvenil-help.zip"};
    // In the third row the working copy is empty but exists, so it still hides the installed one.
    const std::vector<Case> cases = {
        {"local help\r\n", "installed help\r\n", {" local help"}},
        {nullptr, "installed help\r\nsecond line\r\n", {" installed help", " second line"}},
        {"", "installed help\r\n", {" "}},
        {nullptr, nullptr, missing},
    };
    for (const Case& c : cases) {
        ShellMachine m;
        testsupport::TempTree installed;
        if (c.working) m.work.write("torvenil.txt", c.working);
        if (c.installed) installed.write("torvenil.txt", c.installed);
        testsupport::SessionSetup s = m.setup("readit\rexit\r");
        s.installedFolder = installed.root();
        EXPECT_EQ(reply(runSession(s), "readit"), c.shown)
            << (c.working ? "working copy, " : "no working copy, ")
            << (c.installed ? "installed copy" : "none installed");
    }
}

// 24 lines need one pause, hence the single typed answer.
TEST(ReaditCommand, TheInstalledCopyIsPagedAndLeftAsItWas) {
    ShellMachine m;
    testsupport::TempTree installed;
    installed.write("TORVENIL.TXT", numberedLines(24));  // any case, as on DOS
    testsupport::SessionSetup s = m.setup("readit\rtyped\rexit\r");
    s.installedFolder = installed.root();
    testsupport::SessionResult r = runSession(s);
    EXPECT_EQ(reply(r, "readit"), expectedPages(24));
    EXPECT_EQ(installed.read("TORVENIL.TXT"), numberedLines(24));
    EXPECT_FALSE(m.work.exists("torvenil.txt"));
    EXPECT_EQ(r.exitCode, 0);
}

// A directory of that name passes as existing but cannot be opened. The loop in runReadit then
// never starts and the file is not closed, so error 5 stays pending until the next prompt ends the
// run, before ver is carried out.
TEST(ReaditCommand, AnUnreadableFileEndsTheRunAtTheNextPrompt) {
    ShellMachine m;
    m.work.mkdir("torvenil.txt");
    testsupport::SessionResult r = m.run("readit\rver\rexit\r");
    EXPECT_EQ(r.exitCode, 5);
    Lines lines = r.lines();
    EXPECT_EQ(lines.back().rfind("Runtime error 005 at ", 0), 0u) << lines.back();
    EXPECT_EQ(lines[lines.size() - 2], "]readit");
}

TEST(ListCommand, ShowsEveryLineOfTheSystemListAfterOneBlank) {
    ShellMachine m;
    testsupport::SessionResult r = m.run("list\rexit\r");
    EXPECT_EQ(reply(r, "list"), Lines{" C:\\WINDOWS\\"});
}

// Each of the two drives holds one installation. The list keeps both entries although only the
// first was chosen.
TEST(ListCommand, AfterAScanOfTwoInstallations) {
    testsupport::TempTree tree;
    tree.write("c/WINDOWS/WIN.COM", "MZ");
    tree.write("d/WIN98/EXPLORER.EXE", "MZ");
    tree.mkdir("work");
    testsupport::SessionSetup s;
    s.drives = {{'C', tree.path("c")}, {'D', tree.path("d")}};
    s.workDir = tree.path("work");
    s.input = "\rlist\rexit\r";  // Enter takes the first entry of the chooser
    testsupport::SessionResult r = testsupport::runSession(s);
    EXPECT_EQ(reply(r, "list"), (Lines{" C:\\WINDOWS\\", " D:\\WIN98\\"}));
}

// Rows with heap 0 start with a buffer of 65520 bytes, so 65520 as the result means the request
// was refused. With 10000 bytes the buffer takes the whole heap, and runHeap gives it back before
// it measures the largest block: 8000 then fits, while 20000 does not and the previous 10000 are
// taken again.
TEST(HeapCommand, ResizesTheCopyBufferSilentlyWithinItsLimits) {
    struct Case {
        std::string word;
        int64_t heap;
        uint16_t size;
    } cases[] = {
        {"4096", 0, 4096},     {"$100", 0, 256},    {"4", 0, 4},         {"3", 0, 65520},
        {"0", 0, 65520},       {"-100", 0, 65520},  {"abc", 0, 65520},   {"", 0, 65520},
        {"32767", 0, 32767},   {"32768", 0, 65520}, {"70000", 0, 65520}, {"20000", 10000, 10000},
        {"8000", 10000, 8000},
    };
    for (const Case& c : cases) {
        ShellMachine m;
        // The \x03 ends the session at the prompt without runShutdown, whose releaseCopyBuffer
        // would set the size to 0 before the checks.
        testsupport::SessionSetup s = m.setup("heap/" + c.word + "\r\x03");
        s.heapBytes = c.heap;
        testsupport::SessionResult r = testsupport::runSession(s);
        EXPECT_EQ(state::gShell.copyBuffer.size, c.size) << "heap/" << c.word;
        EXPECT_EQ(state::gShell.copyBuffer.bytes.size(), c.size) << "heap/" << c.word;
        EXPECT_EQ(r.lines().back(), "]^C") << "heap prints nothing";
    }
}

TEST(ClsCommand, ClearsTheScreen) {
    ShellMachine m;
    testsupport::SessionSetup s = m.setup("cls\rexit\r");
    s.asTerminal = true;
    testsupport::SessionResult r = testsupport::runSession(s);
    // Start-up and exit clear the screen as well, so the search ties the sequence to the place
    // between the cls line and the next prompt.
    EXPECT_NE(r.output.find("]cls\r\n\x1b[H\x1b[2J]exit"), std::string::npos);
}

}  // namespace
