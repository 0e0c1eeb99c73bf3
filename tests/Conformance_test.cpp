// Whole sessions that pin rules spanning several parts of the program: what
// a user sees when a step fails half way, and texts that only show up when
// several commands meet.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/TestSeams.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/ShellFixture.h"

namespace {

using platform::seams::FileStep;
using testsupport::SessionResult;
using testsupport::ShellMachine;

// Reads made by start-up alone: a session broken off at its first prompt
// makes no stop step.
int startupReads(const ShellMachine& m) {
    SessionResult r = m.run("\x03");
    return r.fileSteps.at(static_cast<size_t>(FileStep::read));
}

TEST(PendingFailure, ReaditStopsAtAFailedReadAndTheNextPromptReportsIt) {
    ShellMachine m;
    // More than one buffer of text, so that a later read can fail.
    std::string text;
    for (int i = 1; i <= 400; ++i)
        text += "line " + std::to_string(i) + std::string(240, '.') + "\r\n";
    m.work.write("torvenil.txt", text);
    testsupport::SessionSetup s = m.setup("readit\r" + std::string(40, '\r') + "ver\rexit\r");
    s.faults = {{FileStep::read, startupReads(m) + 2, EIO}};
    SessionResult r = testsupport::runSession(s);
    std::vector<std::string> lines = r.lines();
    ASSERT_GE(lines.size(), 3u) << r.output;
    EXPECT_EQ(r.exitCode, 100) << r.output;
    EXPECT_EQ(lines.back().rfind("Runtime error 100 at ", 0), 0u) << lines.back();
    // Lines up to the failure were shown; nothing after it, not even the blank
    // of an empty line, and no prompt.
    EXPECT_TRUE(r.hasLine(" line 1" + std::string(240, '.')));
    EXPECT_FALSE(r.hasLine(" line 400" + std::string(240, '.')));
    EXPECT_NE(lines[lines.size() - 2], " ") << r.output;
    EXPECT_FALSE(r.hasLine("]ver"));
}

// Every file step of a session that reads, lists, scans and washes, failed in
// turn: the run ends either normally or with the one-line failure report whose
// number is the exit code, and WIN.INI is never lost.
TEST(PendingFailure, EveryFailedStepEndsInTheReportAndKeepsWinIni) {
    const std::string winIni = "[Desktop]\r\nWallpaper=C:\\WINDOWS\\CLOUDS.BMP\r\nPattern=1 2\r\n";
    const std::string washed = "[Desktop]\r\nWallpaper=(None)\r\nPattern=(None)\r\n";
    const std::string input =
        "dir/startup\r\ranalyze/startup\rreadit\rlist\rdir/media\rdir/help\rwash\rrefresh\rexit\r";
    auto prepare = [&](ShellMachine& m) {
        m.drive.write("config.sys", "DEVICE=HIMEM.SYS\r\nDOS=HIGH\r\n");
        m.drive.write("autoexec.bat", "@ECHO OFF\r\n");
        m.drive.write("WINDOWS/WIN.INI", winIni);
        m.drive.write("WINDOWS/MEDIA/TADA.WAV", testsupport::waveHeader(2, 44100, 16) + "data");
        m.drive.write("WINDOWS/HELP/A.HLP", "?_help");
        m.drive.write("WINDOWS/TEMP/J.TMP", "junk");
        m.work.write("torvenil.txt", "help\r\n");
    };
    ShellMachine plain;
    prepare(plain);
    SessionResult clean = plain.run(input);
    ASSERT_EQ(clean.exitCode, 0) << clean.output;
    ASSERT_EQ(plain.drive.read("WINDOWS/WIN.INI"), washed);
    for (int kind = 0; kind < static_cast<int>(FileStep::count_); ++kind) {
        const int steps = clean.fileSteps.at(static_cast<size_t>(kind));
        for (int nth = 1; nth <= steps; ++nth) {
            ShellMachine m;
            prepare(m);
            testsupport::SessionSetup s = m.setup(input);
            s.faults = {{static_cast<FileStep>(kind), nth, EIO}};
            SessionResult r = testsupport::runSession(s);
            std::string where = "step kind " + std::to_string(kind) + " #" + std::to_string(nth);
            std::string left = m.drive.read("WINDOWS/WIN.INI");
            bool kept = left == winIni || left == washed ||
                        (m.work.exists("___wash") && m.work.read("___wash") == washed);
            EXPECT_TRUE(kept) << where;
            if (r.exitCode == 0) continue;
            std::vector<std::string> lines = r.lines();
            ASSERT_FALSE(lines.empty()) << where;
            // The report follows whatever the line already held (the name of
            // a listed file, " Wait "), as the flushed output left it.
            const std::string& last = lines.back();
            size_t at = last.find("Runtime error ");
            ASSERT_NE(at, std::string::npos) << where << ": " << last;
            char report[40];
            std::snprintf(report, sizeof report, "Runtime error %03d at ", r.exitCode);
            EXPECT_EQ(last.substr(at, 21), report) << where << ": " << last;
            EXPECT_EQ(last.size() - at, std::string("Runtime error 000 at 0000:0000.").size())
                << where << ": " << last;
        }
    }
}

// End of input at a pause stands for the Enter the pause waits for, so the
// screen must be the same as with that Enter typed: the pause line ended and
// the next line on a line of its own.
TEST(EndOfInput, AtAPauseTheScreenIsAsIfEnterHadBeenTyped) {
    std::string help;
    for (int i = 1; i <= 30; ++i) help += "help line " + std::to_string(i) + "\r\n";
    std::string config;
    for (int i = 1; i <= 10; ++i) config += "DEVICE=D" + std::to_string(i) + ".SYS\r\n";
    struct PauseCase {
        const char* command;
        const char* after;  // the line shown right after the pause
    };
    for (const PauseCase& c : {PauseCase{"analyze/startup", " Analyze line (9)  \"DEVICE=D9.SYS\""},
                               PauseCase{"readit", " help line 24"},
                               PauseCase{"dir/startup", " StartUp line (11) \"@ECHO OFF\""}}) {
        ShellMachine m;
        m.rootFile("CONFIG.SYS", config);
        m.rootFile("AUTOEXEC.BAT", "@ECHO OFF\r\n");
        m.work.write("torvenil.txt", help);
        const std::string command = std::string(c.command) + "\r";
        SessionResult ended = m.run(command);
        SessionResult entered = m.run(command + "\r");
        EXPECT_EQ(ended.exitCode, 0) << c.command;
        EXPECT_EQ(ended.output, entered.output) << c.command;
        EXPECT_TRUE(ended.hasLine(c.after)) << c.command << ended.output;
    }
}

}  // namespace
