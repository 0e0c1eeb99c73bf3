// Whole sessions of the shell spine: start-up and shutdown, the command line
// and its history, the dispatch.
#include "shell/Shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "common/State.h"
#include "platform/base/TestSeams.h"
#include "shell/Vocabulary.h"
#include "tests/support/ShellFixture.h"

namespace {

using testsupport::historyFile;
using testsupport::reply;
using testsupport::ShellMachine;
using Lines = std::vector<std::string>;

const std::string kBanner = " Torvenil  http://torvenil.example.org   76";
const std::string kDoubleRule = " \u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550";
const std::string kHint1 = " For help read file torvenil.txt,";
const std::string kHint2 = " or type readit to display this file";

// Gives the index of the first line equal to text, or lines.size() when there is none. A result
// must be compared with the size before it is used as an index; equal to the size, it shows that
// the line is absent.
size_t indexOf(const Lines& lines, const std::string& text) {
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), text) - lines.begin());
}

TEST(ShellStartup, BannerRuleHintThenPromptAndAClearedScreenAtExit) {
    ShellMachine m;
    testsupport::SessionSetup s = m.setup("exit\r");
    s.asTerminal = true;
    testsupport::SessionResult r = testsupport::runSession(s);
    EXPECT_EQ(r.exitCode, 0);
    // runStartup clears the screen before the banner, and runShutdown clears it as its last step
    // before endProgram, so the sequence must stand at both ends of the raw output.
    const std::string clear = "\x1b[H\x1b[2J";
    ASSERT_EQ(r.output.rfind(clear, 0), 0u) << "the screen is cleared first";
    EXPECT_EQ(r.output.substr(r.output.size() - clear.size()), clear) << "and last";
    Lines lines = r.lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], kBanner);
    EXPECT_EQ(lines[1], kDoubleRule);
    size_t hint = indexOf(lines, kHint1);
    ASSERT_LT(hint + 2, lines.size());
    EXPECT_EQ(lines[hint + 1], kHint2);
    EXPECT_EQ(lines[hint + 2], "]exit");
    EXPECT_EQ(lines[hint - 1], "") << "an empty line ends the start-up report";
    EXPECT_EQ(m.work.read("torvenil.his"), historyFile({}));
}

// readCommandLine returns false at the end of the input, which leaves the prompt loop for the same
// runShutdown as an exit word; the saved clock line shows it.
TEST(ShellStartup, EndOfInputAtThePromptEndsLikeAnExitWord) {
    ShellMachine m;
    testsupport::SessionResult r = m.run("clock\r");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(m.work.read("torvenil.his"), historyFile({"clock"}));
}

// Only the first word counts, so Quit/now/later still ends the run. The clock line after it would
// print the time if the loop went on.
TEST(ShellStartup, ExitWordsInAnyCaseAndWithFurtherWordsEndTheRun) {
    for (const std::string typed : {"EXIT", "Quit/now/later", "stopp", "Off", "finis"}) {
        ShellMachine m;
        testsupport::SessionResult r = m.run("ver\r" + typed + "\rclock\r");
        EXPECT_EQ(r.exitCode, 0) << typed;
        EXPECT_FALSE(r.output.find("Actual time") != std::string::npos) << typed;
        EXPECT_EQ(m.work.read("torvenil.his"), historyFile({"ver"})) << typed;
    }
}

// The run ends inside the prompt, before runShutdown, so clock never reaches the file. A save
// would also have filled the file up to 15 lines; its single old line shows that none took place.
TEST(ShellStartup, CtrlBreakAtThePromptSkipsEveryStopStep) {
    ShellMachine m;
    m.work.write("torvenil.his", "old\r\n");
    // The literal is split after \x03 because the e of exit is a hex digit and would become part
    // of the escape.
    testsupport::SessionResult r = m.run(
        "clock\rver\x03"
        "exit\r");
    EXPECT_EQ(r.exitCode, 255);
    Lines lines = r.lines();
    EXPECT_EQ(lines.back(), "]ver^C");
    EXPECT_EQ(m.work.read("torvenil.his"), "old\r\n");
}

// loadCommandHistory runs after the banner but before printHelpHint, so the report follows the
// first and the second is never printed.
TEST(ShellStartup, AnUnreadableHistoryFileEndsWithTheRuntimeErrorReport) {
    ShellMachine m;
    m.work.mkdir("torvenil.his");  // exists, but cannot be opened as a file
    testsupport::SessionResult r = m.run("exit\r");
    EXPECT_EQ(r.exitCode, 5);
    Lines lines = r.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Runtime error 005 at ", 0), 0u) << lines.back();
    EXPECT_EQ(lines.back().size(), std::string("Runtime error 005 at 0000:0000.").size());
    EXPECT_EQ(indexOf(lines, kHint1), lines.size()) << "the run ends before the help hint";
    EXPECT_EQ(lines[0], kBanner);
}

// Each search of a session failed in turn: the run either ends with the
// report, or goes on; never does a look for torvenil.his that failed pass for
// a missing file, which the exit would overwrite with this run's lines only.
TEST(ShellStartup, AFailedSearchNeverCostsTheHistoryItsLines) {
    // The first session runs without a fault and only counts the searches. The loop then runs one
    // session for each of them and fails exactly that search.
    int searches = 0;
    {
        ShellMachine m;
        m.work.write("torvenil.his", "old\r\n");
        testsupport::SessionResult r = m.run("ver\rexit\r");
        ASSERT_EQ(r.exitCode, 0);
        searches = r.fileSteps[static_cast<size_t>(platform::seams::FileStep::search)];
    }
    // With a count of 0 the loop below would check nothing and still pass.
    ASSERT_GT(searches, 0);
    for (int nth = 1; nth <= searches; ++nth) {
        ShellMachine m;
        m.work.write("torvenil.his", "old\r\n");
        testsupport::SessionSetup s = m.setup("ver\rexit\r");
        s.faults = {{platform::seams::FileStep::search, nth, EIO}};
        testsupport::SessionResult r = testsupport::runSession(s);
        const std::string left = m.work.read("torvenil.his");
        // The file may be untouched or saved again, and in both cases begins with old. Had the
        // failed search passed for a missing file, ver would be the first line.
        EXPECT_EQ(left.rfind("old\r\n", 0), 0u) << "search #" << nth << ": " << left;
        if (r.exitCode != 0) {
            EXPECT_EQ(r.exitCode, 100) << "search #" << nth;
        }
    }
}

// A read-only file can still be loaded, so the failure comes only at exit: saveCommandHistory ends
// the run after the exit line, and clock is not added to the file.
TEST(ShellStartup, AHistoryFileThatCannotBeWrittenAtExitEndsWithTheReport) {
    ShellMachine m;
    m.work.write("torvenil.his", "ver\r\n");
    m.work.setAttr("torvenil.his", 0x21);  // read-only
    testsupport::SessionResult r = m.run("clock\rexit\r");
    EXPECT_EQ(r.exitCode, 5);
    Lines lines = r.lines();
    EXPECT_EQ(lines.back().rfind("Runtime error 005 at ", 0), 0u) << lines.back();
    EXPECT_EQ(lines[lines.size() - 2], "]exit");
    EXPECT_EQ(m.work.read("torvenil.his"), "ver\r\n");
}

TEST(ShellHistory, TheFileAlwaysHoldsExactly15Lines) {
    ShellMachine m;
    std::string lines20;
    for (int i = 1; i <= 20; ++i) lines20 += "line" + std::to_string(i) + "\r\n";
    m.work.write("torvenil.his", lines20);
    m.run("ver\rexit\r");
    Lines kept;
    for (int i = 1; i <= 15; ++i) kept.push_back("line" + std::to_string(i));
    EXPECT_EQ(m.work.read("torvenil.his"), historyFile(kept));
}

// help goes into the empty second slot between ver and clock; day and list follow in slots 4 and
// 5.
TEST(ShellHistory, EmptyLinesOfTheFileAreFreeSlotsTheNextLinesFill) {
    ShellMachine m;
    m.work.write("torvenil.his", "ver\n\nclock\n");
    m.run("help\rday\rlist\rexit\r");
    EXPECT_EQ(m.work.read("torvenil.his"), historyFile({"ver", "help", "clock", "day", "list"}));
}

TEST(ShellHistory, WhatEntersTheHistoryAndWhatDoesNot) {
    ShellMachine m;
    // cls is canonical (not kept), clear is a variant (kept); an unknown word,
    // a line split to an empty command word and the exit word never enter.
    m.run("CLOCK\rcls\rclear\rfrobnicate\r/ver\rheap/100\rremove/history\rundo\ranalyze\rexit\r");
    EXPECT_EQ(m.work.read("torvenil.his"),
              historyFile({"clock", "clear", "heap/100", "remove/history"}));
}

TEST(ShellHistory, SlashRepeatsTheLastSplitCommandWithItsCanonicalWord) {
    ShellMachine m;
    Lines lines = m.run("ver\r/\rccls\r/\rexit\r").lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), " Torvenil v0.76"), 2);
    // "/" after ver enters as "/"; after the variant ccls the repeat runs the
    // canonical cls, which does not enter.
    EXPECT_EQ(m.work.read("torvenil.his"), historyFile({"ver", "/", "ccls"}));
}

// An empty line opens the recall. The first recall moves over slots 1, 1, 2, 3 and 2 and runs ver;
// the second ends on slot 3 and runs clock.
TEST(ShellHistory, RecallWalksTheSlotsWithUpAndDownAndStopsAtBothEnds) {
    ShellMachine m;
    m.work.write("torvenil.his", "help\r\nver\r\nclock\r\n");
    const std::string up = "\x1b[A", down = "\x1b[B";
    // Up at slot 1 stays there; the SS3 form of Down works too; P (code 80)
    // moves down like the arrow.
    testsupport::SessionResult r =
        m.run("\r" + up + down + "\x1bOB" + up + "\r" + "\r" + up + "PP\r" + "exit\r");
    Lines lines = r.lines();
    // The recall line is rewritten in place; the tail of the blanks stays.
    size_t first = indexOf(lines, " Repeat command: ver" + std::string(70 - 20, ' '));
    ASSERT_LT(first + 1, lines.size());
    EXPECT_EQ(lines[first - 1], "]");
    EXPECT_EQ(lines[first + 1], " Torvenil v0.76");
    size_t second = indexOf(lines, " Repeat command: clock" + std::string(70 - 22, ' '));
    ASSERT_LT(second + 1, lines.size());
    EXPECT_EQ(lines[second + 1].rfind(" Actual time", 0), 0u);
    // A recalled line that its command keeps enters the history again.
    EXPECT_EQ(m.work.read("torvenil.his"), historyFile({"help", "ver", "clock", "ver", "clock"}));
}

TEST(ShellHistory, RecallOfAnEmptySlotRunsTheLastSplitCommandAgain) {
    ShellMachine m;
    std::string downs;
    for (int i = 0; i < 20; ++i) downs += "\x1b[B";
    // The first two returns open a recall and take its empty slot before a command has been split.
    // After ver the same pair, with the 20 moves between them, repeats ver, which does not enter
    // the history a second time.
    testsupport::SessionResult r = m.run("\r\rver\r\r" + downs + "\rexit\r");
    Lines lines = r.lines();
    // At the first prompt an empty recall runs nothing: the next prompt follows.
    size_t prompt = indexOf(lines, kHint2) + 1;
    ASSERT_LT(prompt + 2, lines.size());
    EXPECT_EQ(lines[prompt], "]");
    EXPECT_EQ(lines[prompt + 1], " Repeat command: " + std::string(70 - 17, ' '));
    EXPECT_EQ(lines[prompt + 2], "]ver");
    // Twenty times Down ends on slot 16, empty: ver runs again.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), " Torvenil v0.76"), 2);
    EXPECT_EQ(m.work.read("torvenil.his"), historyFile({"ver"}));
}

TEST(ShellCommandLine, EscAndBackspaceEditTheTypedLine) {
    ShellMachine m;
    // Esc drops hlep, and both \x7F and \x08 delete one character: clocx becomes clock and verr
    // becomes ver. The literal is split after \x1b because the c of clocx would count as a hex
    // digit of it.
    testsupport::SessionResult r = m.run(
        "hlep\x1b"
        "clocx\x7Fk\rverr\x08\rexit\r");
    EXPECT_EQ(r.lines().at(indexOf(r.lines(), "]clock") + 1).rfind(" Actual time", 0), 0u);
    EXPECT_LT(indexOf(r.lines(), " Torvenil v0.76"), r.lines().size());
    EXPECT_EQ(m.work.read("torvenil.his"), historyFile({"clock", "ver"}));
}

TEST(ShellCommandLine, AnUnknownWordPrintsNothing) {
    ShellMachine m;
    for (const std::string word : {"frobnicate", "dir ", "/dir", "CLOCKS"}) {
        testsupport::SessionResult r = m.run(word + "\rexit\r");
        EXPECT_TRUE(reply(r, "" + word).empty()) << word;
    }
}

TEST(ShellCopyBuffer, HoldsTheLow16BitsOfTheLargestBlockAndNeverLessThan4Bytes) {
    struct Case {
        int64_t heap;
        // 70000 keeps the low 16 bits, 4464. 65536 + 2 keeps only 2, which reserveCopyBuffer
        // raises to kMinCopyBuffer, here 4.
        uint16_t size;
    } cases[] = {{0, 65520}, {70000, 70000 - 65536}, {65536 + 2, 4}};
    for (const Case& c : cases) {
        ShellMachine m;
        // Ctrl-C at the first prompt ends the run after the buffer is taken and before runShutdown
        // gives it back.
        testsupport::SessionSetup s = m.setup("\x03");
        s.heapBytes = c.heap;
        testsupport::runSession(s);
        EXPECT_EQ(state::gShell.copyBuffer.size, c.size) << c.heap;
        EXPECT_EQ(state::gShell.copyBuffer.bytes.size(), c.size) << c.heap;
    }
}

// Canonical words, variants and exit words go into one list, where a count of 1 for each rules out
// a clash within an entry, between entries and with an exit word. A word with a capital letter
// fails too.
TEST(Vocabulary, NoWordBelongsToTwoEntriesOrIsAnExitWord) {
    std::vector<std::string_view> all;
    for (const shell::CommandEntry& entry : shell::commandVocabulary()) {
        all.push_back(entry.canonical);
        all.insert(all.end(), entry.variants.begin(), entry.variants.end());
    }
    for (std::string_view word : shell::exitWords()) all.push_back(word);
    for (std::string_view word : all) {
        EXPECT_FALSE(word.empty());
        EXPECT_EQ(std::count(all.begin(), all.end(), word), 1) << word;
        EXPECT_TRUE(std::none_of(word.begin(), word.end(), [](char c) {
            return c >= 'A' && c <= 'Z';
        })) << word;
    }
}

}  // namespace
