// Undo takes an action back only on the disk and installation it was done
// on: many disks used from one working folder, as images made by mkfs.fat
// and as host folders, whole sessions typed and what is left on each disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "folders/ActionLog.h"
#include "folders/LogFile.h"
#include "folders/LogPlaces.h"
#include "folders/Undo.h"
#include "tests/support/FolderFixture.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace {

using testsupport::reply;
using testsupport::SessionResult;
using Lines = std::vector<std::string>;

const std::string kAdd = "add/c:\\chord.wav/chord2.wav/media";
const std::string kOwnLine = " Log: \"Add: media/chord2.wav\", type undo/1 to take this turn back";
const std::string kForeignLine =
    " Log: \"Add: media/chord2.wav\", done on another disk or system, undo/1 only there";

// The working folder and whatever disks the sessions run on.
class UndoPlace : public ::testing::Test {
  protected:
    void SetUp() override {
        tree.mkdir("work");
        tree.write("work/torvenil.os", "C:\\WINDOWS\\\r\n");
    }
    // A session with drive C: on host path disk, in the one working folder.
    SessionResult runOn(const std::string& disk, const std::string& keys) {
        testsupport::SessionSetup s;
        s.drives = {{'C', disk}};
        s.workDir = tree.path("work");
        s.input = keys + "exit\r";
        SessionResult r = testsupport::runSession(s);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r;
    }
    testsupport::TempTree tree;
};

class UndoPlaceOnImages : public UndoPlace {
  protected:
    void SetUp() override {
        if (!fattest::havePeerTools()) GTEST_SKIP() << "mtools or dosfstools missing";
        UndoPlace::SetUp();
    }
    // A FAT32 image with the serial given to mkfs.fat -i, holding
    // WINDOWS\WIN.COM, WINDOWS\MEDIA and CHORD.WAV at its root.
    std::string makeImage(const std::string& name, const char* serial) {
        std::string file = tree.path(name);
        fattest::shellOutput("mkfs.fat -C -F 32 -s 1 -i " + std::string(serial) + " '" + file +
                             "' 40960 >/dev/null");
        tree.write("src/WIN.COM", "MZ");
        tree.write("src/CHORD.WAV", "chord of A");
        std::string at = "-i '" + file + "' ";
        fattest::shellOutput("mmd " + at + "::/WINDOWS ::/WINDOWS/MEDIA");
        fattest::shellOutput("mcopy " + at + "'" + tree.path("src/WIN.COM") + "' ::/WINDOWS/");
        fattest::shellOutput("mcopy " + at + "'" + tree.path("src/CHORD.WAV") + "' ::/");
        return file;
    }
    std::vector<std::string> media(const std::string& image) {
        return fattest::mdirShortNames(fattest::VolumeAt{image, 0, 0}, "::/WINDOWS/MEDIA");
    }
};

// Add on A, exit; on B, from the same folder, the log marks the entry and
// undo refuses with one line, B's own CHORD2.WAV untouched; a copy of A is
// still A; on A again the undo works.
TEST_F(UndoPlaceOnImages, AnAddIsTakenBackOnlyOnItsOwnImage) {
    std::string a = makeImage("a.img", "AAAA0001");
    std::string b = makeImage("b.img", "BBBB0002");
    tree.write("src/B.WAV", "B's own chord2");
    fattest::shellOutput("mcopy -i '" + b + "' '" + tree.path("src/B.WAV") +
                         "' ::/WINDOWS/MEDIA/CHORD2.WAV");

    runOn(a, kAdd + "\r");
    EXPECT_EQ(tree.read("work/torvenil.dsk"),
              "Torvenil log places 1\r\nAdd: media/\r\nchord2.wav\r\n"
              "FAT32 volume AAAA-0001\r\n\\WINDOWS\\\r\n");

    SessionResult onB = runOn(b, "log\rundo/1\rlog\r");
    EXPECT_EQ(reply(onB, "log"), Lines{kForeignLine});
    EXPECT_EQ(reply(onB, "undo/1"),
              Lines{" Can't undo here, it was done in \\WINDOWS\\ of FAT32 volume AAAA-0001"});
    EXPECT_EQ(reply(onB, "log", 2), Lines{kForeignLine});
    EXPECT_EQ(fattest::mtype(fattest::VolumeAt{b, 0, 0}, "::/WINDOWS/MEDIA/CHORD2.WAV"),
              "B's own chord2");

    fattest::shellOutput("cp '" + a + "' '" + tree.path("copy.img") + "'");
    SessionResult onCopy = runOn(tree.path("copy.img"), "log\r");
    EXPECT_EQ(reply(onCopy, "log"), Lines{kOwnLine});

    SessionResult onA = runOn(a, "undo/1\rlog\r");
    EXPECT_EQ(reply(onA, "undo/1"), Lines{" Add chord2.wav taken back"});
    EXPECT_EQ(media(a), (std::vector<std::string>{".", ".."}));
    EXPECT_EQ(media(b), (std::vector<std::string>{".", "..", "CHORD2.WAV"}));
}

// A host drive is its root folder's device and inode: a move of the folder
// keeps the binding, another folder is another disk.
TEST_F(UndoPlace, HostDrivesAreBoundByTheirRootFolder) {
    for (const char* disk : {"a", "b"}) {
        tree.write(std::string(disk) + "/WINDOWS/WIN.COM", "MZ");
        tree.mkdir(std::string(disk) + "/WINDOWS/MEDIA");
        tree.write(std::string(disk) + "/chord.wav", "chord");
    }
    tree.write("b/WINDOWS/MEDIA/chord2.wav", "B's own");
    runOn(tree.path("a"), kAdd + "\r");
    struct stat st {};
    ASSERT_EQ(::stat(tree.path("a").c_str(), &st), 0);
    char disk[96];
    std::snprintf(disk, sizeof disk, "host folder on device %u:%u, inode %llu", major(st.st_dev),
                  minor(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    SessionResult onB = runOn(tree.path("b"), "log\rundo/1\r");
    EXPECT_EQ(reply(onB, "log"), Lines{kForeignLine});
    EXPECT_EQ(reply(onB, "undo/1"),
              Lines{" Can't undo here, it was done in \\WINDOWS\\ of " + std::string(disk)});
    EXPECT_EQ(tree.read("b/WINDOWS/MEDIA/chord2.wav"), "B's own");
    std::filesystem::rename(tree.path("a"), tree.path("moved"));
    SessionResult onMoved = runOn(tree.path("moved"), "log\rundo/1\r");
    EXPECT_EQ(reply(onMoved, "log"), Lines{kOwnLine});
    EXPECT_EQ(reply(onMoved, "undo/1"), Lines{" Add chord2.wav taken back"});
    EXPECT_FALSE(tree.exists("moved/WINDOWS/MEDIA/chord2.wav"));
    EXPECT_EQ(tree.read("b/WINDOWS/MEDIA/chord2.wav"), "B's own");
}

// A log saved by an earlier version has no places, or more pairs than the
// places name: those pairs behave as they always did, the others keep
// their places; no places file is made where there is nothing to keep.
TEST_F(UndoPlace, EntriesWithoutAPlaceAreUndoneWhereverTheRunIs) {
    tree.write("b/WINDOWS/WIN.COM", "MZ");
    tree.write("b/WINDOWS/MEDIA/old.wav", "old");
    tree.write("b/WINDOWS/MEDIA/new.wav", "new");
    tree.write("work/torvenil.log",
               folders::shiftLogBytes("Add: media/\r\nbound.wav\r\nAdd: media/\r\nold.wav\r\n"
                                      "Add: media/\r\nnew.wav\r\n",
                                      folders::LogShiftDirection::store));
    // The places of a run on another disk, before an earlier version added
    // new.wav (and had dropped an entry before them).
    tree.write("work/torvenil.dsk",
               "Torvenil log places 1\r\n"
               "Add: media/\r\ngone.wav\r\nFAT16 volume 0000-0001\r\n\\WINDOWS\\\r\n"
               "Add: media/\r\nbound.wav\r\nFAT16 volume 0000-0001\r\n\\WINDOWS\\\r\n"
               "Add: media/\r\nold.wav\r\n\r\n\r\n");
    SessionResult r = runOn(tree.path("b"), "log\rundo/3\rundo/2\r");
    EXPECT_EQ(reply(r, "log"),
              (Lines{" Log: \"Add: media/bound.wav\", done on another disk or system, undo/1 "
                     "only there",
                     " Log: \"Add: media/old.wav\", type undo/2 to take this turn back",
                     " Log: \"Add: media/new.wav\", type undo/3 to take this turn back"}));
    EXPECT_EQ(reply(r, "undo/3"), Lines{" Add new.wav taken back"});
    EXPECT_EQ(reply(r, "undo/2"), Lines{" Add old.wav taken back"});
    EXPECT_EQ(tree.read("work/torvenil.dsk"),
              "Torvenil log places 1\r\n"
              "Add: media/\r\nbound.wav\r\nFAT16 volume 0000-0001\r\n\\WINDOWS\\\r\n");

    testsupport::TempTree fresh;
    fresh.write("C/WINDOWS/WIN.COM", "MZ");
    fresh.write("C/WINDOWS/MEDIA/x.wav", "x");
    fresh.write("work/torvenil.os", "C:\\WINDOWS\\\r\n");
    fresh.write("work/torvenil.log", folders::shiftLogBytes("Add: media/\r\nx.wav\r\n",
                                                            folders::LogShiftDirection::store));
    testsupport::SessionSetup s;
    s.drives = {{'C', fresh.path("C")}};
    s.workDir = fresh.path("work");
    s.input = "log\rexit\r";
    SessionResult old = testsupport::runSession(s);
    EXPECT_EQ(reply(old, "log"),
              Lines{" Log: \"Add: media/x.wav\", type undo/1 to take this turn back"});
    EXPECT_FALSE(fresh.exists("work/torvenil.dsk"));
}

// Another installation on the same disk is another place too.
TEST_F(UndoPlace, AnotherInstallationOnTheSameDiskIsElsewhere) {
    folders::testing::TestRig rig;
    rig.drive.mkdir("win98/media");
    folders::pushActionLogEntry("Add: media/", "a.wav");
    const state::ActionLogEntry& entry = state::gActionLog.slots[state::kLogSlots];
    EXPECT_EQ(entry.place.systemDir, "\\WINDOWS\\");
    EXPECT_TRUE(folders::doneHere(entry));
    state::gShell.selectedSystemDir = "C:\\WIN98\\";
    EXPECT_FALSE(folders::doneHere(entry));
    rig.drive.write("win98/media/a.wav", "other");
    folders::testing::Outcome undone = rig.run("undo/22", folders::undoAction);
    EXPECT_EQ(undone.lines(),
              Lines{" Can't undo here, it was done in \\WINDOWS\\ of " + entry.place.disk});
    EXPECT_FALSE(state::gShell.keepInHistory);
    EXPECT_TRUE(rig.drive.exists("win98/media/a.wav"));
}

// Failures of the places file's steps at exit end the run with the report,
// and the file is the old one or the new one whole.
TEST_F(UndoPlace, AFailedSaveOfThePlacesKeepsTheOldFileWhole) {
    using platform::seams::FileStep;
    folders::testing::TestRig rig;
    rig.drive.write("windows/media/a.wav", "a");
    const std::string old = "Torvenil log places 1\r\n";
    folders::pushActionLogEntry("Add: media/", "a.wav");
    rig.work.write("torvenil.dsk", old);
    platform::seams::clearFaults();
    ASSERT_FALSE(rig.call(folders::saveLogPlaces).exitCode);
    const std::string made = rig.work.read("torvenil.dsk");
    ASSERT_NE(made, old);
    for (FileStep kind : {FileStep::search, FileStep::open, FileStep::create, FileStep::read,
                          FileStep::write, FileStep::close, FileStep::rename}) {
        int steps = platform::seams::stepsDone(kind);
        for (int nth = 1; nth <= steps; ++nth) {
            const std::string where =
                "kind " + std::to_string(static_cast<int>(kind)) + " #" + std::to_string(nth);
            rig.work.write("torvenil.dsk", old);
            platform::seams::failStep(kind, nth, EIO);
            folders::testing::Outcome saved = rig.call(folders::saveLogPlaces);
            ASSERT_TRUE(saved.exitCode) << where;
            EXPECT_GE(*saved.exitCode, 100) << where;
            EXPECT_EQ(rig.work.read("torvenil.dsk"), old) << where;
            EXPECT_FALSE(rig.work.exists("torvenil.dsn")) << where;
        }
        platform::seams::clearFaults();
        ASSERT_FALSE(rig.call(folders::saveLogPlaces).exitCode);
    }
}

}  // namespace
