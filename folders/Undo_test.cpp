/*
 * Plants entries straight into the log slots, runs undoAction on a typed line and checks the
 * output, the files, the slot and the history flag. The handler reads the number, then checks the
 * slot's action, its place and its file name before it touches a file. An Add entry is taken back
 * by deleting the folder file, a Remove entry by copying the kept copy back and then deleting that
 * copy. The planted entries hold just an action and a path, so a removed file comes back under its
 * logged name.
 */
#include "folders/Undo.h"

#include "tests/support/FolderFixture.h"

namespace {

using folders::testing::Outcome;
using folders::testing::RigTest;

// printHelpHint adds these two lines after the question when no number can be read.
const std::vector<std::string> kHelpHint = {" For help read file torvenil.txt,",
                                            " or type readit to display this file"};

class UndoCommand : public RigTest {
  protected:
    Outcome undo(const std::string& line) { return rig.run(line, folders::undoAction); }
    // The index is the number typed after undo, from 1 to 22; the reference lets a test write an
    // entry without running add or remove.
    state::ActionLogEntry& slot(int n) { return state::gActionLog.slots[n]; }
};

TEST_F(UndoCommand, NoNumberGetsTheQuestionAndTheHint) {
    std::vector<std::string> expected{" But undo what?"};
    expected.insert(expected.end(), kHelpHint.begin(), kHelpHint.end());
    // A number must fill the whole word: 3x is not read as 3, and the blanks around 5 spoil it
    // too.
    for (const char* line : {"undo", "undo/abc", "undo/3x", "undo/", "undo/ 5 "}) {
        EXPECT_EQ(undo(line).lines(), expected) << line;
    }
}

// Mend: the whole number names the slot, so 257 is no slot at all.
TEST_F(UndoCommand, NumbersOutsideTheSlotsDoNothing) {
    rig.drive.write("windows/media/a.wav", "a");
    slot(1) = {"Add: media/", "a.wav"};
    // Slot 1 is filled because 257 and $101 (hexadecimal, 256 + 1) would both hit it if cut to one
    // byte: 257 - 256 = 1. Slot 2 is in range but empty, which is just as silent.
    for (const char* line : {"undo/0", "undo/23", "undo/257", "undo/-1", "undo/$101", "undo/2"}) {
        Outcome r = undo(line);
        EXPECT_EQ(r.output, "") << line;
        EXPECT_FALSE(state::gShell.keepInHistory) << line;
    }
    EXPECT_TRUE(rig.drive.exists("windows/media/a.wav"));
    EXPECT_EQ(slot(1).path, "a.wav");
    // The same entry works once the number is right, so the silence above came from the numbers
    // and not from a dead entry.
    EXPECT_EQ(undo("undo/$1").lines(), std::vector<std::string>{" Add a.wav taken back"});
}

TEST_F(UndoCommand, TakesBackAnAddAndKeepsTheLineInHistory) {
    rig.drive.write("windows/fonts/a.ttf", "font");
    slot(5) = {"Add: fonts/", "a.ttf"};
    slot(6) = {"Add: fonts/", "b.ttf"};
    Outcome r = undo("undo/5");
    EXPECT_EQ(r.lines(), std::vector<std::string>{" Add a.ttf taken back"});
    EXPECT_TRUE(state::gShell.keepInHistory);
    EXPECT_FALSE(rig.drive.exists("windows/fonts/a.ttf"));
    EXPECT_EQ(slot(5).action, state::kNoRecord);
    EXPECT_EQ(slot(5).path, "");
    // Clearing slot 5 does not move the other entries, so the numbers a user has seen in the log
    // stay valid.
    EXPECT_EQ(slot(6).path, "b.ttf");
    // b.ttf was deleted by hand: the entry stays for another try.
    EXPECT_EQ(undo("undo/6").lines(), std::vector<std::string>{" Already removed"});
    // takeBackAdd returns here without touching the flag, so the true left by undo/5 must be
    // cleared before it is reached.
    EXPECT_FALSE(state::gShell.keepInHistory);
    EXPECT_EQ(slot(6).path, "b.ttf");
}

TEST_F(UndoCommand, TakesBackARemoveFromTheKeptCopy) {
    rig.work.write("tada.wav", "0123456789");
    slot(22) = {"Remove: media/", "tada.wav"};
    Outcome r = undo("undo/22");
    EXPECT_EQ(r.lines(), std::vector<std::string>{" Remove tada.wav taken back"});
    EXPECT_TRUE(state::gShell.keepInHistory);
    EXPECT_EQ(rig.drive.read("windows/media/tada.wav"), "0123456789");
    EXPECT_FALSE(rig.work.exists("tada.wav"));
    EXPECT_EQ(slot(22).action, state::kNoRecord);
    // The slot is empty now, and an action that is neither add nor remove ends the undo without a
    // line.
    EXPECT_EQ(undo("undo/22").output, "");
}

TEST_F(UndoCommand, RemoveWhoseKeptCopyIsGone) {
    slot(3) = {"Remove: cursors/", "arrow.cur"};
    EXPECT_EQ(undo("undo/3").lines(), std::vector<std::string>{" Already destroyed"});
    EXPECT_EQ(slot(3).path, "arrow.cur");
}

// Mend: a file put into the folder since the remove is not overwritten.
TEST_F(UndoCommand, RemoveNeverOverwritesAFileNowInTheFolder) {
    rig.work.write("tada.wav", "kept");
    rig.drive.write("windows/media/tada.wav", "newer");
    // With no remembered identity in the entry, any file of that name in the folder blocks the
    // undo; the long name is not looked at.
    slot(22) = {"Remove: media/", "tada.wav"};
    EXPECT_EQ(undo("undo/22").lines(),
              (std::vector<std::string>{
                  " Can't rewrite tada.wav",
                  " Another file in the folder holds its name: move that one, then undo again"}));
    EXPECT_FALSE(state::gShell.keepInHistory);
    EXPECT_EQ(rig.drive.read("windows/media/tada.wav"), "newer");
    EXPECT_EQ(rig.work.read("tada.wav"), "kept");
    EXPECT_EQ(slot(22).path, "tada.wav");
}

TEST_F(UndoCommand, OtherTextsAreNotActedOn) {
    rig.drive.write("windows/help/a.hlp", "h");
    slot(4) = {"Add: help/", "a.hlp"};
    // The action text must match exactly: a small first letter is enough to make it no Add entry,
    // and help is not a folder that Add entries name.
    slot(7) = {"add: media/", "a.hlp"};
    EXPECT_EQ(undo("undo/4").output, "");
    EXPECT_EQ(undo("undo/7").output, "");
    EXPECT_EQ(undo("undo/8").output, "");
    EXPECT_TRUE(rig.drive.exists("windows/help/a.hlp"));
}

// Mend: paths from an edited torvenil.log never reach outside the folder.
TEST_F(UndoCommand, RefusesPathsThatAreNoSingleFileName) {
    rig.work.write("x.wav", "x");
    // The name is checked before the Add and Remove branches part, so both entries get the same
    // answer. An empty path is refused too, and its message ends after the blank.
    for (const char* path : {"..\\win.com", "..", "c:\\windows\\win.com", "a/b", ""}) {
        slot(1) = {"Add: media/", path};
        slot(2) = {"Remove: media/", path};
        for (const char* line : {"undo/1", "undo/2"}) {
            Outcome r = undo(line);
            EXPECT_EQ(r.lines(), std::vector<std::string>{std::string(" Bad file name ") + path});
            EXPECT_FALSE(state::gShell.keepInHistory);
        }
    }
    EXPECT_TRUE(rig.drive.exists("windows/win.com"));
    EXPECT_EQ(slot(1).action, "Add: media/");
}

}  // namespace
