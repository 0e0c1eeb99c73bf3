#include "folders/Add.h"

#include <cerrno>

#include "tests/support/FolderFixture.h"

namespace {

using folders::testing::Outcome;
using folders::testing::RigTest;
using platform::seams::FileStep;

using Lines = std::vector<std::string>;

class AddCommand : public RigTest {
  protected:
    void SetUp() override {
        rig.drive.write("sounds/ding.wav", "0123456789");
        rig.drive.write("tools/x.lnk", "link");
        rig.drive.write("tools/lnk", "link");
        rig.drive.write("tools/go.bat", "@echo");
        rig.drive.write("tools/readme.txt", "text");
    }
    Outcome add(const std::string& line) { return rig.run(line, folders::addToFolder); }
    const state::ActionLogEntry& newest() { return state::gActionLog.slots[22]; }
};

TEST_F(AddCommand, CopiesFourBytesAtATimeAndLogsTheName) {
    platform::seams::fixClock({9, 10, 0, 0}, {2008, 12, 16, 2}, 3000);
    platform::seams::clearFaults();
    Outcome r = add("add/c:\\sounds\\ding.wav/bell.wav/media");
    // These figures fit 3000 elapsed hundredths: 3000 * 3 / 500 gives the 18 after the point, and
    // 10 bytes * 100 / 3000 is about 0.33, which rounds to a speed of 0.
    EXPECT_EQ(r.lines(), (Lines{" Added bell.wav from c:\\sounds\\ding.wav completly",
                                " Written 10 bytes in 0.18 minutes   (speed 0b/s)"}));
    EXPECT_FALSE(r.exitCode);
    // Reads of 4, 4, 2 and 0 bytes, and three writes.
    EXPECT_EQ(platform::seams::stepsDone(FileStep::read), 4);
    EXPECT_EQ(platform::seams::stepsDone(FileStep::write), 3);
    EXPECT_EQ(rig.drive.read("windows/media/bell.wav"), "0123456789");
    EXPECT_EQ(rig.drive.read("sounds/ding.wav"), "0123456789");
    EXPECT_EQ(newest().action, "Add: media/");
    EXPECT_EQ(newest().path, "bell.wav");
    EXPECT_FALSE(state::gShell.keepInHistory);
}

TEST_F(AddCommand, CopyBufferTooSmallForOneStepEndsWithoutLeavingAnEmptyCopy) {
    // Two bytes cannot hold the four-byte step of the copy, so the program ends with an error
    // instead of printing the completion lines.
    state::gShell.copyBuffer.bytes.assign(2, 0);
    Outcome r = add("add/c:\\sounds\\ding.wav/bell.wav/media");
    EXPECT_EQ(r.exitCode, 203);
    EXPECT_FALSE(rig.drive.exists("windows/media/bell.wav"));
}

TEST_F(AddCommand, EmptySourceGivesEmptyCopyAndNoSpeed) {
    rig.drive.write("sounds/empty.wav", "");
    platform::seams::fixClock({9, 10, 0, 0}, {2008, 12, 16, 2});
    Outcome r = add("add/c:\\sounds\\empty.wav/e.wav/fonts");
    // With no time elapsed the speed part is left out, which also avoids a division by zero; the
    // two spaces after "minutes" are printed either way.
    EXPECT_EQ(r.lines(), (Lines{" Added e.wav from c:\\sounds\\empty.wav completly",
                                " Written 0 bytes in 0.0 minutes  "}));
    EXPECT_EQ(rig.drive.read("windows/fonts/e.wav"), "");
}

TEST_F(AddCommand, RefusalsInTheirOrderChangeNothing) {
    rig.drive.write("windows/media/ding.wav", "old");
    // The handler checks in a fixed order: refused folder, kind of source, ignored folder, new
    // name, missing source, existing destination. The first failing check decides the output. In
    // the second case media lands in the name's place, so the keyword is empty. A missing source
    // is reported as a wrong kind for sendto, but as not found for media, which has no kind check.
    // The ignored folders cookies and help print nothing.
    const std::pair<const char*, Lines> cases[] = {
        {"add", {" Can't add to "}},
        {"add/c:\\sounds\\ding.wav/media", {" Can't add to "}},
        {"add/c:\\sounds\\ding.wav/d.wav/inf", {" Can't add to inf"}},
        {"add/c:\\sounds\\ding.wav/d.wav/recent", {" Can't add to recent"}},
        // The kind comes before the existence check, and is the source's.
        {"add/c:\\none.lnk/d.lnk/sendto",
         {" Can't add c:\\none.lnk to SendTo", " File should be link"}},
        {"add/c:\\sounds\\ding.wav/d.lnk/sendto",
         {" Can't add c:\\sounds\\ding.wav to SendTo", " File should be link"}},
        {"add/c:\\none.exe/d.exe/commands",
         {" Can't add c:\\none.exe to Commands", " File should be executable"}},
        {"add/c:\\tools\\readme.txt/r.bat/commands",
         {" Can't add c:\\tools\\readme.txt to Commands", " File should be executable"}},
        {"add/c:\\sounds\\ding.wav/d.wav/cookies", {}},
        {"add/c:\\sounds\\ding.wav/d.wav/help", {}},
        {"add/c:\\none.wav/d.wav/media", {" Can't find c:\\none.wav"}},
        {"add/c:\\sounds\\ding.wav/ding.wav/media", {" Can't rewrite ding.wav"}},
    };
    for (const auto& [line, expected] : cases) {
        Outcome r = add(line);
        EXPECT_EQ(r.lines(), expected) << line;
        EXPECT_EQ(newest().action, state::kNoRecord) << line;
    }
    EXPECT_EQ(rig.drive.read("windows/media/ding.wav"), "old");
    for (const char* dir :
         {"windows/sendto", "windows/command", "windows/cookies", "windows/help"}) {
        EXPECT_TRUE(rig.drive.list(dir).empty()) << dir;
    }
}

TEST_F(AddCommand, KindChecksAcceptLinksAndExecutablesUnderAnyName) {
    // The kind is judged by the source's extension alone, so a link may be stored as x.wav, and a
    // source named just lnk passes too. Two lines are the completion and the statistics, but a
    // kind refusal also prints two, so the file contents read below are what prove the copies.
    EXPECT_EQ(add("add/c:\\tools\\x.lnk/x.wav/sendto").lines().size(), 2u);
    EXPECT_EQ(add("add/c:\\tools\\lnk/l2.lnk/sendto").lines().size(), 2u);
    EXPECT_EQ(add("add/c:\\tools\\go.bat/go.bat/commands").lines().size(), 2u);
    EXPECT_EQ(rig.drive.read("windows/sendto/x.wav"), "link");
    EXPECT_EQ(rig.drive.read("windows/sendto/l2.lnk"), "link");
    EXPECT_EQ(rig.drive.read("windows/command/go.bat"), "@echo");
    // Three adds were logged, so the first one has moved from slot 22 to slot 20.
    EXPECT_EQ(state::gActionLog.slots[20].action, "Add: sendto/");
    EXPECT_EQ(newest().action, "Add: commands/");
}

// Mend: the name in the folder is one 8.3 file name.
TEST_F(AddCommand, RefusesNamesThatAreNoSingleFileName) {
    for (const char* name :
         {"..\\win2.com", "c:x.wav", ".", "..", "a.b.wave", "a b.wav", "x\\toolongname.wav"}) {
        Outcome r = add(std::string("add/c:\\sounds\\ding.wav/") + name + "/media");
        EXPECT_EQ(r.lines(), Lines{std::string(" Bad file name ") + name});
    }
    EXPECT_TRUE(rig.drive.list("windows/media").empty());
    EXPECT_FALSE(rig.drive.exists("windows/win2.com"));
    EXPECT_EQ(newest().action, state::kNoRecord);
}

// Mend: a copy that fails leaves no half file in the folder.
TEST_F(AddCommand, FailedCopyDeletesTheDestinationBeforeTheReport) {
    // The ten bytes need three writes, so failing the second one stops the copy when the
    // destination already exists but is incomplete.
    platform::seams::failStep(FileStep::write, 2, ENOSPC);
    Outcome r = add("add/c:\\sounds\\ding.wav/bell.wav/media");
    ASSERT_TRUE(r.exitCode);
    EXPECT_EQ(*r.exitCode, platform::kErrDiskWrite);
    ASSERT_FALSE(r.lines().empty());
    // The report must be the last line and start with this text; rfind with position 0 matches
    // only at the start of the line.
    EXPECT_EQ(r.lines().back().rfind("Runtime error 101 at ", 0), 0u) << r.output;
    EXPECT_FALSE(rig.drive.exists("windows/media/bell.wav"));
    // The runtime error ends the program before the handler reaches its log push.
    EXPECT_EQ(newest().action, state::kNoRecord);
}

}  // namespace
