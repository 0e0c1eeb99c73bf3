/*
 * Drives the junk count and the removal against a temporary drive laid out as a Windows machine,
 * and judges them by the output and by the files left. The count and removal tests lay out the
 * drive, then run a session from typed input. The two failure fixtures start the session in SetUp
 * and call sweepJunk directly, because they number its erase steps. Those numbers rest on the
 * order of the sweep: TEMP is finished before TEMPOR~1 begins, and files go in the order of their
 * names. Another file, tree or order shifts the step at which a failure or signal strikes.
 */
#include "discovery/Junk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

using testsupport::countShown;
using testsupport::kEmptyWinCom;
using testsupport::SessionResult;
using testsupport::ShellMachine;
using testsupport::shows;
using testsupport::TempTree;

const char* const kTif = "WINDOWS/Temporary Internet Files";  // TEMPOR~1 to DOS
// Must match the text sweepJunk writes letter for letter; two tests compare it, with its line end,
// against the whole output.
const std::string kRemoved = " Removed junk data completly";

// Spelled out instead of calling junkCountLine, so that a change of wording there fails here.
std::string foundLine(const std::string& bytes) {
    return " Found " + bytes + " junk bytes!, you can remove them by remove/junk";
}

// Looks for the opening words alone, so a line with an unexpected total is caught too.
bool hasFoundLine(const SessionResult& r) {
    return r.output.find(" Found ") != std::string::npos;
}

// Nothing but exit is typed: the count line belongs to start-up, not to a command.
TEST(JunkCount, TotalOfBothTreesInBytesOrNoLineAtAll) {
    struct Case {
        std::vector<std::pair<std::string, int64_t>> files;
        std::string total;  // empty: no line
    };
    // In order: a sum across both trees, 200 + 56 = 256; a file in a subfolder, with a size beyond
    // 16 bits; files that are junk but total 0, which gives no line; and 3 * 2^30 = 3221225472,
    // which a signed 32-bit total could not hold.
    const Case cases[] = {
        {{{"WINDOWS/TEMP/A.TMP", 200}, {std::string(kTif) + "/Content.IE5/B.HTM", 56}}, "256"},
        {{{"WINDOWS/TEMP/SUB/BIG.TMP", 70000}}, "70000"},
        {{{"WINDOWS/TEMP/EMPTY.TMP", 0}, {std::string(kTif) + "/E.HTM", 0}}, ""},
        {{{"WINDOWS/TEMP/HUGE.TMP", int64_t{3} << 30}}, "3221225472"},
    };
    for (const Case& k : cases) {
        // A new machine for each case, or the files of one would count in the next.
        ShellMachine w{kEmptyWinCom};
        for (const auto& [rel, size] : k.files) w.sized(rel, size);
        SessionResult r = w.run("exit\r");
        EXPECT_EQ(r.exitCode, 0);
        if (k.total.empty()) {
            EXPECT_FALSE(hasFoundLine(r)) << r.output;
        } else {
            EXPECT_TRUE(shows(r, foundLine(k.total))) << r.output;
        }
    }
}

TEST(JunkRemoval, OnlyArchiveOnlyFilesInsideTheTwoTreesGo) {
    ShellMachine w{kEmptyWinCom};
    TempTree outside;
    outside.write("ELSEWHERE.TMP", "keep");
    w.drive.write("WINDOWS/TEMP/J.TMP", std::string(10, 'j'));
    w.drive.write("WINDOWS/TEMP/SUB/IN.TMP", "i");
    // Junk is the attribute 0x20 exactly, not any value with that bit. 0x21, 0x22 and 0x24 add
    // read-only, hidden and system to it, 0x27 adds all three, and 0x00 lacks it. A test of the
    // bit alone would take every one of these but PLAIN.TMP.
    const std::pair<const char*, uint8_t> kept[] = {
        {"WINDOWS/TEMP/RO.TMP", 0x21},  {"WINDOWS/TEMP/HID.TMP", 0x22},
        {"WINDOWS/TEMP/SYS.TMP", 0x24}, {"WINDOWS/TEMP/PLAIN.TMP", 0x00},
        {"WINDOWS/TEMP/ALL.TMP", 0x27},
    };
    for (const auto& [rel, attr] : kept) {
        // 100 bytes each, so that one counted by mistake shows in the total of 16.
        w.drive.write(rel, std::string(100, 'k'));
        w.drive.setAttr(rel, attr);
    }
    w.drive.write(std::string(kTif) + "/CACHE/PAGE.HTM", std::string(5, 'p'));
    w.drive.write("WINDOWS/KEEP.TMP", "not junk: outside TEMP");
    // Begins with the same letters as TEMP; the backslash that closes the tree's path keeps it
    // out.
    w.drive.write("WINDOWS/TEMPLATE/T.TMP", "not junk either");
    // A folder link inside TEMP that leads off the drive: the sweep must not follow it. Asserted,
    // since without the link the check on ELSEWHERE.TMP would prove nothing.
    ASSERT_EQ(symlink(outside.root().c_str(), w.drive.path("WINDOWS/TEMP/LINK").c_str()), 0);

    SessionResult r = w.run("remove/junk\rexit\r");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(shows(r, foundLine("16"))) << r.output;  // 10 + 1 + 5 at start-up
    EXPECT_TRUE(shows(r, kRemoved)) << r.output;
    EXPECT_FALSE(w.drive.exists("WINDOWS/TEMP/J.TMP"));
    EXPECT_FALSE(w.drive.exists("WINDOWS/TEMP/SUB/IN.TMP"));
    EXPECT_FALSE(w.drive.exists(std::string(kTif) + "/CACHE/PAGE.HTM"));
    // The sweep erases files and leaves the folders it has emptied.
    EXPECT_TRUE(w.drive.exists("WINDOWS/TEMP/SUB"));
    EXPECT_TRUE(w.drive.exists(std::string(kTif) + "/CACHE"));
    for (const auto& [rel, attr] : kept) EXPECT_TRUE(w.drive.exists(rel)) << rel;
    EXPECT_TRUE(w.drive.exists("WINDOWS/KEEP.TMP"));
    EXPECT_TRUE(w.drive.exists("WINDOWS/TEMPLATE/T.TMP"));
    EXPECT_TRUE(outside.exists("ELSEWHERE.TMP"));
}

TEST(JunkRemoval, NeverDeletesThroughAPathTheFileLayerWouldCut) {
    ShellMachine w{kEmptyWinCom};
    // C:\WINDOWS\\TEMP\ and six folders make a 70-character folder path: it is
    // listed, but the junk file's own path would be cut at 79 characters to
    // ...\JUNKFILE. and so name the hidden file beside it.
    std::string deep = "WINDOWS/TEMP";
    // With its closing backslash the folder path is 17 + 6 * 9 = 71 characters. The pattern *.*
    // still fits behind it (74), but JUNKFILE.TMP makes 83, over the limit of 79.
    for (int i = 0; i < 6; ++i) deep += "/AAAAAAAA";
    w.drive.write(deep + "/JUNKFILE.TMP", "junk");
    w.drive.write(deep + "/JUNKFILE", "hidden, not junk");
    w.drive.setAttr(deep + "/JUNKFILE", 0x22);
    w.drive.write("WINDOWS/TEMP/SHORT.TMP", "j");
    SessionResult r = w.run("remove/junk\rexit\r");
    // A refused erase in TEMP would end the program with a failure code, so 0 shows that the long
    // path was passed over before any erase was tried.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(shows(r, kRemoved)) << r.output;
    EXPECT_TRUE(w.drive.exists(deep + "/JUNKFILE"));
    EXPECT_TRUE(w.drive.exists(deep + "/JUNKFILE.TMP"));
    EXPECT_FALSE(w.drive.exists("WINDOWS/TEMP/SHORT.TMP"));
}

TEST(JunkRemoval, EachLongNamedFileGoesByTheNameItsListingGave) {
    // Host names without an 8.3 form get aliases in their folder; deleting
    // one must not give its neighbours other names while the walk deletes
    // them by the names it listed (the hidden file would take a junk name).
    ShellMachine w{kEmptyWinCom};
    for (int i = 1; i <= 6; ++i) {
        w.windowsFile("TEMP/Long file name " + std::to_string(i) + ".tmp", "junk");
    }
    w.drive.setAttr("WINDOWS/TEMP/Long file name 3.tmp", 0x22);
    SessionResult r = w.run("remove/junk\rexit\r");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Five of the six files are junk at 4 bytes each; the hidden one is not counted.
    EXPECT_TRUE(shows(r, foundLine("20"))) << r.output;
    EXPECT_TRUE(shows(r, kRemoved)) << r.output;
    EXPECT_EQ(w.drive.list("WINDOWS/TEMP"), std::vector<std::string>{"Long file name 3.tmp"});
}

TEST(JunkRemoval, AnswersEvenWithBothFoldersMissing) {
    ShellMachine w{kEmptyWinCom};
    SessionResult r = w.run("remove/junk\rrem/junk\rexit\r");
    EXPECT_EQ(r.exitCode, 0);
    // One answer for each of the two spellings of the command: the closing line does not depend on
    // anything having been deleted.
    EXPECT_EQ(countShown(r, kRemoved), 2) << r.output;
    EXPECT_FALSE(hasFoundLine(r));
}

// Deletion failures, injected into the file layer below sweepJunk itself.
class JunkFailure : public ::testing::Test {
  protected:
    // Two files in each tree fix the erase steps: A.TMP is 1, B.TMP 2, C.HTM 3 and D.HTM 4.
    void SetUp() override {
        w.drive.write("WINDOWS/TEMP/A.TMP", "a");
        w.drive.write("WINDOWS/TEMP/B.TMP", "b");
        w.drive.write(std::string(kTif) + "/C.HTM", "c");
        w.drive.write(std::string(kTif) + "/D.HTM", "d");
        ASSERT_EQ(testsupport::startSession(w.setup("")), "");
        testsupport::enterShell();
    }
    // Runs before the member w is destroyed, so the machine is reset while its drive still exists.
    // googletest calls it even when an assertion in SetUp has failed.
    void TearDown() override { platform::resetMachine(); }
    ShellMachine w{kEmptyWinCom};
};

TEST_F(JunkFailure, InTempItEndsTheProgramWithTheFailureReport) {
    platform::seams::failStep(platform::seams::FileStep::erase, 2, EACCES);
    testsupport::StepOutcome swept = testsupport::runStep([] { sweepJunk(JunkMode::remove); });
    // A sweep that returns normally leaves no exit code; -1 then fails the comparison with 5.
    int exitCode = swept.exitCode.value_or(-1);
    EXPECT_EQ(exitCode, 5);
    std::string out = swept.output;
    // Checks the start of the output only; what follows "at " is left open.
    EXPECT_EQ(out.rfind("Runtime error 005 at ", 0), 0u) << out;
    EXPECT_EQ(out.find(kRemoved), std::string::npos);
    EXPECT_FALSE(w.drive.exists("WINDOWS/TEMP/A.TMP"));  // deleted before the failure
    EXPECT_TRUE(w.drive.exists("WINDOWS/TEMP/B.TMP"));
    EXPECT_TRUE(w.drive.exists(std::string(kTif) + "/C.HTM"));
}

TEST_F(JunkFailure, InTemporaryInternetFilesItIsSkipped) {
    // The third erase is C.HTM, the first file of the tree whose failures are ignored. That D.HTM
    // still goes shows the failure was taken and not left pending.
    platform::seams::failStep(platform::seams::FileStep::erase, 3, EACCES);
    sweepJunk(JunkMode::remove);
    EXPECT_EQ(platform::seams::capturedOutput(), kRemoved + "\r\n");
    EXPECT_FALSE(w.drive.exists("WINDOWS/TEMP/A.TMP"));
    EXPECT_FALSE(w.drive.exists("WINDOWS/TEMP/B.TMP"));
    EXPECT_TRUE(w.drive.exists(std::string(kTif) + "/C.HTM"));
    EXPECT_FALSE(w.drive.exists(std::string(kTif) + "/D.HTM"));
}

// Changes made by another program while remove/junk deletes the files of
// one listing, at the erase step of J10 (the eleventh of its folder).
class JunkChangedUnderTheSweep : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const std::string folder : {"WINDOWS/TEMP", kTif}) {
            for (int i = 0; i < 20; ++i) {
                // Two digits make the order of names the order of numbers, so J10 is the eleventh
                // file.
                std::string name = (i < 10 ? "J0" : "J") + std::to_string(i) + ".TMP";
                w.drive.write(folder + "/" + name, "junk " + name);
            }
        }
        ASSERT_EQ(testsupport::startSession(w.setup("")), "");
        testsupport::enterShell();
        gChanges.clear();
        // A signal handler is a plain function pointer and cannot capture, so the changes reach it
        // through the static gChanges. It interrupts the sweep, so the change functions keep to
        // bare system calls.
        oldHandler = std::signal(SIGUSR1, [](int) {
            for (const Change& c : gChanges) c.make(c.path.c_str(), c.other.c_str());
        });
    }
    void TearDown() override {
        std::signal(SIGUSR1, oldHandler);
        platform::resetMachine();
    }
    // One host change the signal makes: make(path, other).
    struct Change {
        void (*make)(const char* path, const char* other);
        std::string path, other;
    };
    // Fills gChanges before arming the signal, which would otherwise find nothing to do.
    // erasesBefore is the number of files deleted in earlier folders: with 20, the signal comes at
    // erase step 31.
    void onEleventhErase(std::vector<Change> changes, int erasesBefore = 0) {
        gChanges = std::move(changes);
        platform::seams::signalAtStep(platform::seams::FileStep::erase, erasesBefore + 11, SIGUSR1);
    }
    static void readOnly(const char* path, const char*) { ::chmod(path, 0444); }
    static void replaceReadOnly(const char* path, const char*) {
        ::unlink(path);
        // The mode governs later opens, so this descriptor can still write to the read-only file.
        // O_EXCL makes the call fail if the old file is still there.
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0444);
        (void)!::write(fd, "other bytes", 11);
        ::close(fd);
    }
    static void add(const char* path, const char*) {
        ::close(::open(path, O_WRONLY | O_CREAT, 0644));
    }
    static void gone(const char* path, const char*) { ::unlink(path); }
    // The files of folder left after the sweep, by name.
    std::vector<std::string> left(const std::string& folder) { return w.drive.list(folder); }

    static inline std::vector<Change> gChanges;
    void (*oldHandler)(int) = nullptr;
    ShellMachine w{kEmptyWinCom};
};

TEST_F(JunkChangedUnderTheSweep, AFileMadeReadOnlyAfterTheListingIsRefusedInTempAndKept) {
    onEleventhErase({{readOnly, w.drive.path("WINDOWS/TEMP/J10.TMP"), ""}});
    testsupport::StepOutcome swept = testsupport::runStep([] { sweepJunk(JunkMode::remove); });
    EXPECT_EQ(swept.exitCode.value_or(-1), 5);
    EXPECT_EQ(swept.output.rfind("Runtime error 005 at ", 0), 0u) << swept.output;
    std::vector<std::string> expected;
    // J00 to J09 went before the change; the refusal of J10 ended the program, so J11 to J19 were
    // never tried.
    for (int i = 10; i < 20; ++i) expected.push_back("J" + std::to_string(i) + ".TMP");
    EXPECT_EQ(left("WINDOWS/TEMP"), expected);
    EXPECT_EQ(w.drive.read("WINDOWS/TEMP/J10.TMP"), "junk J10.TMP");
}

TEST_F(JunkChangedUnderTheSweep, InTemporaryInternetFilesEachChangeIsTakenAsItComes) {
    // TEMP holds 20 files, all deleted before this folder's first.
    const std::string tif = std::string(kTif) + "/";
    // The signal comes before J10 is erased, so all four changes precede the rest of the listing.
    // J10 and J12 are refused and kept, and the erase of J14 fails because it is gone. J145 sorts
    // between J14 and J15, still ahead of the sweep, but stays because the listing was taken
    // before it existed.
    onEleventhErase({{readOnly, w.drive.path(tif + "J10.TMP"), ""},
                     {replaceReadOnly, w.drive.path(tif + "J12.TMP"), ""},
                     {gone, w.drive.path(tif + "J14.TMP"), ""},
                     {add, w.drive.path(tif + "J145.TMP"), ""}},
                    20);
    sweepJunk(JunkMode::remove);
    // The whole output is compared: the failed erases must leave no message.
    EXPECT_EQ(platform::seams::capturedOutput(), kRemoved + "\r\n");
    EXPECT_EQ(left("WINDOWS/TEMP"), std::vector<std::string>{});
    EXPECT_EQ(left(kTif), (std::vector<std::string>{"J10.TMP", "J12.TMP", "J145.TMP"}));
    EXPECT_EQ(w.drive.read(tif + "J10.TMP"), "junk J10.TMP");
    EXPECT_EQ(w.drive.read(tif + "J12.TMP"), "other bytes");
}

}  // namespace
}  // namespace discovery
