// Whole sessions: add, remove, log and undo as a user types them, what the
// screen shows, and what is left on disk between runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/SessionFixture.h"
#include "tests/support/ShellFixture.h"

namespace {

using testsupport::SessionResult;

class FolderSession : public testsupport::InstalledSystem {
  protected:
    void SetUp() override {
        for (const char* dir :
             {"WINDOWS/MEDIA", "WINDOWS/FONTS", "WINDOWS/RECENT", "WINDOWS/HISTORY"}) {
            drive.mkdir(dir);
        }
        drive.write("WINDOWS/MEDIA/tada.wav", "0123456789");
        drive.write("SOUNDS/ding.wav", "abcdefghij");
    }
};

// The screen lines from the first that equals from, in order.
std::vector<std::string> linesFrom(const SessionResult& r, const std::string& from) {
    std::vector<std::string> all = r.lines();
    auto start = std::find(all.begin(), all.end(), from);
    return {start, all.end()};
}

// True when the lines hold expected in this order (other lines between).
bool inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    auto at = lines.begin();
    for (const std::string& line : expected) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) return false;
        ++at;
    }
    return true;
}

TEST_F(FolderSession, AddRemoveLogAndUndoRoundTrip) {
    SessionResult r =
        run("add/c:\\sounds\\ding.wav/bell.wav/media\r"
            "log\r"
            "remove/tada.wav/media\r"
            "log\r"
            "undo/22\r"
            "log\r"
            "undo/21\r"
            "log\r"
            "exit\r");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(
        inOrder(r.lines(), {"]add/c:\\sounds\\ding.wav/bell.wav/media",
                            " Added bell.wav from c:\\sounds\\ding.wav completly",
                            " Written 10 bytes in 0.0 minutes  ",
                            "]log",
                            " Log: \"Add: media/bell.wav\", type undo/22 to take this turn back",
                            "]remove/tada.wav/media",
                            " Removed tada.wav completly (10bytes)",
                            "]log",
                            " Log: \"Add: media/bell.wav\", type undo/21 to take this turn back",
                            " Log: \"Remove: media/tada.wav\", type undo/22 to take this turn back",
                            "]undo/22",
                            " Remove tada.wav taken back",
                            "]log",
                            " Log: \"Add: media/bell.wav\", type undo/21 to take this turn back",
                            "]undo/21",
                            " Add bell.wav taken back",
                            "]log",
                            " No action to undo in log found",
                            " For help read file torvenil.txt,",
                            " or type readit to display this file"}))
        << r.output;
    EXPECT_EQ(drive.read("WINDOWS/MEDIA/tada.wav"), "0123456789");
    EXPECT_FALSE(drive.exists("WINDOWS/MEDIA/bell.wav"));
    EXPECT_FALSE(work.exists("tada.wav"));
}

// A longer base or extension is cut to 8.3 as DOS cuts it: the host file
// gets the cut name in the case typed, the screen and the log the name as
// typed, and analyze, remove and undo reach the file through the same cut.
TEST_F(FolderSession, LongTargetNamesAreCutAsDosCutsThem) {
    SessionResult r =
        run("add/c:\\sounds\\ding.wav/toolongname.wav/media\r"
            "add/c:\\sounds\\ding.wav/longname.wave/media\r"
            "add/c:\\sounds\\ding.wav/toolongnames.wav/media\r"
            "analyze/media/toolongname.wav\r"
            "remove/toolongname.wav/media\rlog\rundo/22\rundo/20\rexit\r");
    EXPECT_TRUE(inOrder(
        r.lines(), {" Added toolongname.wav from c:\\sounds\\ding.wav completly",
                    " Added longname.wave from c:\\sounds\\ding.wav completly",
                    " Can't rewrite toolongnames.wav", " Analyze: toolongname.wav 10bytes",
                    " Removed toolongname.wav completly (10bytes)",
                    " Log: \"Add: media/toolongname.wav\", type undo/20 to take this turn back",
                    " Log: \"Add: media/longname.wave\", type undo/21 to take this turn back",
                    " Log: \"Remove: media/toolongname.wav\", type undo/22 to take this turn back",
                    " Remove toolongname.wav taken back", " Add toolongname.wav taken back"}))
        << r.output;
    std::vector<std::string> media = drive.list("WINDOWS/MEDIA");
    std::sort(media.begin(), media.end());
    EXPECT_EQ(media, (std::vector<std::string>{"longname.wav", "tada.wav"}));
    EXPECT_EQ(drive.read("WINDOWS/MEDIA/longname.wav"), "abcdefghij");
    EXPECT_FALSE(work.exists("toolongn.wav"));

    // The kept copy of a remove gets the cut name too.
    SessionResult again = run("remove/longname.wave/media\rexit\r");
    EXPECT_TRUE(again.hasLine(" Removed longname.wave completly (10bytes)")) << again.output;
    EXPECT_EQ(drive.list("WINDOWS/MEDIA"), std::vector<std::string>{"tada.wav"});
    EXPECT_EQ(work.read("longname.wav"), "abcdefghij");
}

TEST_F(FolderSession, AnAddStaysUndoableAfterARestart) {
    SessionResult first = run("add/c:\\sounds\\ding.wav/bell.wav/media\rexit\r");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    std::string stored = work.read("torvenil.log");
    EXPECT_EQ(stored.find("Add"), std::string::npos);
    EXPECT_EQ(stored.find("bell"), std::string::npos);
    EXPECT_FALSE(work.exists("torvenil.tmp"));

    SessionResult second = run("log\rundo/1\rlog\rexit\r");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_TRUE(
        inOrder(linesFrom(second, "]log"),
                {" Log: \"Add: media/bell.wav\", type undo/1 to take this turn back", "]undo/1",
                 " Add bell.wav taken back", "]log", " No action to undo in log found"}))
        << second.output;
    EXPECT_FALSE(drive.exists("WINDOWS/MEDIA/bell.wav"));
}

TEST_F(FolderSession, RemoveEntriesDoNotOutliveTheRun) {
    ASSERT_EQ(run("remove/tada.wav/media\rexit\r").exitCode, 0);
    EXPECT_EQ(work.read("tada.wav"), "0123456789");
    SessionResult second = run("log\rexit\r");
    EXPECT_TRUE(second.hasLine(" No action to undo in log found")) << second.output;
}

TEST_F(FolderSession, OnlyRemoveHistoryEntersTheHistory) {
    drive.write("WINDOWS/RECENT/a.lnk", "a");
    drive.write("WINDOWS/HISTORY/a.htm", "a");
    SessionResult r =
        run("remove/recent\r"
            "remove/history\r"
            "remove/tada.wav/media\r"
            "undo/99\r"
            "add/c:\\none.wav/x.wav/media\r"
            "exit\r");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(
        inOrder(r.lines(), {" Recent Listing removed", " History Record removed",
                            " Removed tada.wav completly (10bytes)", " Can't find c:\\none.wav"}))
        << r.output;
    std::string history = work.read("torvenil.his");
    EXPECT_EQ(history.substr(0, history.find("\r\n")), "remove/history");
    EXPECT_EQ(history.find("remove/recent"), std::string::npos);
    EXPECT_EQ(history.find("tada"), std::string::npos);
    EXPECT_FALSE(drive.exists("WINDOWS/RECENT/a.lnk"));
    EXPECT_FALSE(drive.exists("WINDOWS/HISTORY/a.htm"));
}

TEST_F(FolderSession, NothingToUndo) {
    SessionResult r = run("undo/1\rundo/x\rlog\rexit\r");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(
        inOrder(linesFrom(r, "]undo/1"),
                {"]undo/x", " But undo what?", " For help read file torvenil.txt,",
                 " or type readit to display this file", "]log", " No action to undo in log found",
                 " For help read file torvenil.txt,", " or type readit to display this file"}))
        << r.output;
}

TEST_F(FolderSession, AddRefusalsAsTheUserSeesThem) {
    drive.write("WINDOWS/MEDIA/bell.wav", "old");
    SessionResult r =
        run("add\r"
            "add/c:\\sounds\\ding.wav/d.wav/inf\r"
            "add/c:\\none.lnk/d.lnk/sendto\r"
            "add/c:\\sounds\\ding.wav/d.exe/commands\r"
            "add/c:\\none.wav/d.wav/media\r"
            "add/c:\\sounds\\ding.wav/bell.wav/media\r"
            "add/c:\\sounds\\ding.wav/..\\d.wav/media\r"
            "log\r"
            "exit\r");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(
        inOrder(r.lines(),
                {"]add", " Can't add to ", "]add/c:\\sounds\\ding.wav/d.wav/inf",
                 " Can't add to inf", " Can't add c:\\none.lnk to SendTo", " File should be link",
                 " Can't add c:\\sounds\\ding.wav to Commands", " File should be executable",
                 " Can't find c:\\none.wav", " Can't rewrite bell.wav", " Bad file name ..\\d.wav",
                 "]log", " No action to undo in log found"}))
        << r.output;
    EXPECT_EQ(drive.read("WINDOWS/MEDIA/bell.wav"), "old");
    EXPECT_EQ(drive.list("WINDOWS/MEDIA"), (std::vector<std::string>{"bell.wav", "tada.wav"}));
}

// Mend: a run ended by Ctrl-Break leaves the log plain; the next run reads
// it as text instead of shifting it into garbage.
TEST_F(FolderSession, ALogLeftPlainByCtrlBreakIsReadNextTime) {
    ASSERT_EQ(run("add/c:\\sounds\\ding.wav/bell.wav/media\rexit\r").exitCode, 0);
    SessionResult broken = run("log\r\x03");
    EXPECT_EQ(broken.exitCode, 255) << broken.output;
    EXPECT_EQ(work.read("torvenil.log"), "Add: media/\r\nbell.wav\r\n");
    SessionResult next = run("log\rexit\r");
    EXPECT_TRUE(next.hasLine(" Log: \"Add: media/bell.wav\", type undo/1 to take this turn back"))
        << next.output;
}

// Mend: undo numbers are not cut to 8 bits.
TEST_F(FolderSession, UndoTwoHundredFiftySevenIsNoSlot) {
    SessionResult r = run("add/c:\\sounds\\ding.wav/bell.wav/media\rundo/257\rundo/278\rexit\r");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(r.hasLine(" Add bell.wav taken back")) << r.output;
    EXPECT_TRUE(drive.exists("WINDOWS/MEDIA/bell.wav"));
}

// The program rewrites its own files in the working directory at exit and
// takes a lone torvenil.tmp for its log, so a kept copy of such a name would
// be lost: remove refuses those names even when no such file is there yet.
TEST_F(FolderSession, RemoveKeepsNoCopyUnderTheProgramsOwnNames) {
    const char* names[] = {"torvenil.tmp", "torvenil.log", "torvenil.his", "torvenil.os",
                           "torvenil.dsk", "torvenil.dsn", "___wash"};
    std::string input;
    for (const char* name : names) {
        drive.write(std::string("WINDOWS/MEDIA/") + name, std::string("kept ") + name);
        input += std::string("remove/") + name + "/media\r";
    }
    SessionResult r = run(input + "log\rexit\r");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* name : names) {
        EXPECT_TRUE(r.hasLine(std::string(" Can't rewrite ") + name)) << r.output;
        EXPECT_EQ(drive.read(std::string("WINDOWS/MEDIA/") + name), std::string("kept ") + name);
    }
    EXPECT_TRUE(r.hasLine(" No action to undo in log found")) << r.output;
    SessionResult next = run("log\rexit\r");
    EXPECT_TRUE(next.hasLine(" No action to undo in log found")) << next.output;
}

// Typed names are code page 437 names: a name the listing shows can be typed
// back as shown, or with a to z for A to Z, and names the same file. Letters
// beyond ASCII keep their case in the typed line (only A to Z are lowered).
TEST_F(FolderSession, EveryListedNameCanBeTypedBack) {
    const struct {
        const char* hostName;  // UTF-8 on the host
        const char* listed;    // what dir shows (UTF-8 of the code page 437 name)
        const char* typed;
    } cases[] = {
        {"é.wav", "É~1.WAV", "é~1.wav"},
        {"é.wav", "É~1.WAV", "É~1.WAV"},
        {"é.wav", "É~1.WAV", "é.wav"},  // the host name itself
        {"Über alles.wav", "ÜBERAL~1.WAV", "überal~1.wav"},
        {"naïve.wav", "NAïVE~1.WAV", "NAïVE~1.WAV"},  // no capital of ï in code page 437
        {"ñu.wav", "ÑU~1.WAV", "Ñu~1.wav"},
    };
    for (const auto& c : cases) {
        const std::string host = std::string("WINDOWS/MEDIA/") + c.hostName;
        drive.write(host, "sound");
        SessionResult r = run("dir/media\rremove/" + std::string(c.typed) + "/media\rexit\r");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::vector<std::string> lines = r.lines();
        bool listed = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with(" " + std::string(c.listed) + "  ");
        });
        EXPECT_TRUE(listed) << c.typed << "\n" << r.output;
        // The typed line is lowered for A to Z only, and so is the name echoed.
        std::string lowered = c.typed;
        for (char& ch : lowered) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        EXPECT_TRUE(r.hasLine(" Removed " + lowered + " completly (5bytes)")) << r.output;
        EXPECT_FALSE(drive.exists(host)) << c.typed;
        EXPECT_EQ(work.read(lowered), "sound") << c.typed;
        std::filesystem::remove(work.path(lowered));
    }
}

TEST_F(FolderSession, AddGivesAFileANameBeyondAscii) {
    SessionResult r = run("add/c:\\sounds\\ding.wav/üx.wav/media\rdir/media\rlog\rundo/22\rexit\r");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(
        inOrder(r.lines(), {" Added üx.wav from c:\\sounds\\ding.wav completly", "]log",
                            " Log: \"Add: media/üx.wav\", type undo/22 to take this turn back",
                            " Add üx.wav taken back"}))
        << r.output;
    const std::vector<std::string> lines = r.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with(" ÜX~1.WAV  ");
    })) << r.output;
    EXPECT_FALSE(drive.exists("WINDOWS/MEDIA/üx.wav"));
}

// A character code page 437 has no form of is not dropped (that could name
// another file): the name is refused, shown with the house glyph in its place.
TEST_F(FolderSession, ACharacterWithoutACodePageFormIsABadName) {
    drive.write("WINDOWS/MEDIA/a.wav", "sound");
    SessionResult r =
        run("remove/a€.wav/media\radd/c:\\sounds\\ding.wav/b€.wav/media\radd/c:\\sounds\\ding.wav/"
            "c✓.wav/media\rexit\r");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(inOrder(
        r.lines(), {" Bad file name a⌂.wav", " Bad file name b⌂.wav", " Bad file name c⌂.wav"}))
        << r.output;
    EXPECT_EQ(drive.list("WINDOWS/MEDIA"), (std::vector<std::string>{"a.wav", "tada.wav"}));
}

}  // namespace
