/*
 * Runs the wash command on real files in a temporary tree and compares WIN.INI, ___wash, the
 * console output and the exit code with fixed expectations. The machine is started first, a fault
 * may then be armed, the command runs, and the results are collected before the machine is reset.
 * The failure tests make a clean wash to count its file steps, then repeat the wash on fresh trees
 * with one step failing each time. Their common rule is that a whole text of WIN.INI must survive
 * in one file or the other.
 */
#include "desktop/Wash.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/State.h"
#include "platform/Machine.h"
#include "platform/base/TestSeams.h"
#include "platform/console/Program.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace desktop {
namespace {

using platform::seams::FileStep;
using testsupport::InjectedFault;
using testsupport::TempTree;

// Relative to the tree, not to the machine: tree/C is drive C:, so this is C:\WINDOWS\WIN.INI.
// ___wash lies in tree/work because the program names it without a folder, in its working
// directory.
const std::string kWinIni = "C/WINDOWS/WIN.INI";
const std::string kWork = "work/___wash";
// Has no line end because it is searched for inside a longer output; the two texts below are
// compared with the whole output and so carry each CR LF.
const std::string kNotRewritten =
    " WIN.INI could not be rewritten, its full new text is in ___wash";
const std::string kFinished =
    " A failed wash is finished: WIN.INI now holds the new text from ___wash\r\n";
const std::string kRefused =
    " ___wash of an earlier wash is in the way, WIN.INI not changed\r\n"
    " Delete ___wash, once you have checked it, to wash again\r\n";

// Needs count_ to be the last enumerator, since the kinds serve as indexes into
// WashOutcome::steps.
constexpr int kStepKinds = static_cast<int>(FileStep::count_);

// What one wash left behind, apart from the files. Exit code 0 cannot stand for "did not end",
// because the "Allocation error" end has that very code.
struct WashOutcome {
    int exitCode = -1;  // -1: the program did not end
    std::string output;
    std::array<int, kStepKinds> steps{};  // file steps of each kind the wash made
};

struct WashSetup {
    std::string systemDir = "C:\\WINDOWS\\";
    int64_t heapBytes = 0;
    std::optional<InjectedFault> fault;
};

// Starts a machine with drive C: = tree/C and the working directory
// tree/work, and the system directory selected.
void startMachine(TempTree& tree, const WashSetup& setup) {
    // The retry test starts a machine twice on one tree, so this also has to work when the folder
    // is already there.
    tree.mkdir("work");
    testsupport::SessionSetup machine;
    machine.drives = {{'C', tree.path("C")}};
    machine.workDir = tree.path("work");
    machine.heapBytes = setup.heapBytes;
    EXPECT_EQ(testsupport::startSession(machine), "");
    testsupport::enterShell(setup.systemDir);
}

// One wash command on the running machine; -1 when the program goes on.
int callWash() {
    // runStep turns an end of the program inside washDesktop into an exit code, so the test goes
    // on and can look at the files.
    return testsupport::runStep(washDesktop).exitCode.value_or(-1);
}

// Runs the wash command alone, with the fault (if any) armed just before it.
WashOutcome runWash(TempTree& tree, const WashSetup& setup = {}) {
    startMachine(tree, setup);
    // Done only after the machine has started, so that the file steps of the start-up are not
    // counted: nth 1 is the first step of its kind that the wash itself makes.
    if (setup.fault) {
        testsupport::armFault(*setup.fault);
    } else {
        platform::seams::clearFaults();
    }
    WashOutcome outcome;
    outcome.exitCode = callWash();
    // Output and step counts are read while the machine still stands; resetMachine comes after
    // them.
    outcome.output = platform::seams::capturedOutput();
    for (int kind = 0; kind < kStepKinds; ++kind) {
        outcome.steps[kind] = platform::seams::stepsDone(static_cast<FileStep>(kind));
    }
    platform::resetMachine();
    return outcome;
}

struct WashCase {
    const char* what;
    std::string before;
    std::string after;  // empty: WIN.INI stays as it was
};

// Holds none of the words the wash looks for; placed behind the rewritten lines, it shows that the
// rest of the file is copied unchanged.
const std::string kIntl = "[intl]\r\niCountry=49\r\nsDate=.\r\n";

// The probe wants a desktop word and, somewhere after it, wallpaper or pattern. The rewrite then
// starts again from the top, which is why a key before the desktop word changes in one case and
// stays in another. A match replaces the rest of its line: in WallpaperStyle=2 it comes once
// "Wallpaper" is read, "Style=2" is dropped, and "=(None)" and CR LF follow. Letters directly in
// front prevent a match, as in TileWallpaper and MyDesktop.
std::vector<WashCase> washCases() {
    return {
        {"the desktop lines of a common WIN.INI",
         "[windows]\r\nload=\r\n\r\n[Desktop]\r\nWallpaper=C:\\WINDOWS\\CLOUDS.BMP\r\n"
         "TileWallpaper=1\r\nPattern=(None)\r\nIconSpacing=75\r\n" +
             kIntl,
         "[windows]\r\nload=\r\n\r\n[Desktop]\r\nWallpaper=(None)\r\n"
         "TileWallpaper=1\r\nPattern=(None)\r\nIconSpacing=75\r\n" +
             kIntl},
        {"a key that begins with wallpaper is cut to it",
         "[Desktop]\r\nWallpaperStyle=2\r\nTileWallpaper=0\r\n",
         "[Desktop]\r\nWallpaper=(None)\r\nTileWallpaper=0\r\n"},
        {"a wallpaper line directly followed by a pattern line",
         "[Desktop]\r\nWallpaper=a.bmp\r\nPattern=153 102 51 153 204 102 51 204\r\n" + kIntl,
         "[Desktop]\r\nWallpaper=(None)\r\nPattern=(None)\r\n" + kIntl},
        {"keys in capitals, small letters and mixed case",
         "[DESKTOP]\r\nWALLPAPER=a.bmp\r\nwallpaper=b.bmp\r\nWallPaper=c.bmp\r\npAtTeRn=1\r\n",
         "[DESKTOP]\r\nWALLPAPER=(None)\r\nwallpaper=(None)\r\nWallPaper=(None)\r\n"
         "pAtTeRn=(None)\r\n"},
        {"a desktop section without wallpaper or pattern",
         "[windows]\r\nload=\r\n[Desktop]\r\nIconSpacing=75\r\n" + kIntl, ""},
        {"the only wallpaper line comes before the desktop word",
         "[windows]\r\nWallpaper=a.bmp\r\n[Desktop]\r\nIconSpacing=75\r\n", ""},
        {"a wallpaper line before the desktop word is rewritten once the probe finds one after",
         "[windows]\r\nWallpaper=a.bmp\r\n[Desktop]\r\nPattern=1 2 3\r\n",
         "[windows]\r\nWallpaper=(None)\r\n[Desktop]\r\nPattern=(None)\r\n"},
        {"the desktop word only inside MyDesktop",
         "[MyDesktop]\r\nWallpaper=a.bmp\r\nPattern=1\r\n", ""},
        {"the desktop word at the seventh letter of Desktops", "[Desktops]\nPattern=1\n",
         "[Desktops]\nPattern=(None)\r\n"},
        {"no desktop word at all", "[windows]\r\nWallpaper=a.bmp\r\n", ""},
        {"a Ctrl-Z ends the text", "[Desktop]\r\nWallpaper=a.bmp\r\n\x1A[sounds]\r\nPattern=1\r\n",
         "[Desktop]\r\nWallpaper=(None)\r\n"},
        {"a Ctrl-Z inside a rewritten line", "[Desktop]\r\nWallpaper=a\x1A.bmp\r\nx=1\r\n",
         "[Desktop]\r\nWallpaper=(None)\r\n"},
        {"an LF-only file keeps its LFs, rewritten lines end in CR LF",
         "[Desktop]\nWallpaper=a.bmp\nTileWallpaper=0\nPattern=1\nIconSpacing=75\n",
         "[Desktop]\nWallpaper=(None)\r\nTileWallpaper=0\nPattern=(None)\r\nIconSpacing=75\n"},
        {"a last line without its line end", "[Desktop]\r\nPattern=1 2 3",
         "[Desktop]\r\nPattern=(None)\r\n"},
        {"a line longer than 255 characters is dropped whole",
         "[Desktop]\r\nWallpaper=" + std::string(300, 'x') + "\r\nIconSpacing=75\r\n",
         "[Desktop]\r\nWallpaper=(None)\r\nIconSpacing=75\r\n"},
        {"every occurrence counts, also outside the desktop section and inside values",
         "[Desktop]\r\nx=1\r\n[other]\r\nScreen=wallpaper.scr\r\nPatterns=3\r\n",
         "[Desktop]\r\nx=1\r\n[other]\r\nScreen=wallpaper=(None)\r\nPattern=(None)\r\n"},
    };
}

TEST(Wash, RewritesEveryWallpaperAndPatternKeyByteForByte) {
    for (const WashCase& c : washCases()) {
        TempTree tree;
        tree.write(kWinIni, c.before);
        WashOutcome outcome = runWash(tree);
        EXPECT_EQ(outcome.exitCode, -1) << c.what;
        EXPECT_EQ(outcome.output, "") << c.what;
        EXPECT_EQ(tree.read(kWinIni), c.after.empty() ? c.before : c.after) << c.what;
        // Holds for both kinds of case: a wash that is not needed returns before ___wash is
        // created, and a completed one erases it.
        EXPECT_FALSE(tree.exists(kWork)) << c.what;
    }
}

TEST(Wash, WithoutWinIniItCannotWash) {
    TempTree tree;
    tree.write("C/WINDOWS/SYSTEM.INI", "[boot]\r\n");
    tree.write("C/WIN.INI", "[Desktop]\r\nWallpaper=a.bmp\r\n");  // above the system: not seen
    WashOutcome outcome = runWash(tree);
    EXPECT_EQ(outcome.exitCode, -1);
    EXPECT_EQ(outcome.output, " Can't wash desktop\r\n");
    EXPECT_EQ(tree.read("C/WIN.INI"), "[Desktop]\r\nWallpaper=a.bmp\r\n");

    TempTree noSystem;
    noSystem.mkdir("C");
    EXPECT_EQ(runWash(noSystem).output, " Can't wash desktop\r\n");
}

// One machine serves all three washes, because findWinIni must not remember a path from an earlier
// call. The second wash does rewrite the file, since the probe looks for the key words and not for
// their values. The captured output covers the three calls together, so the single line at the end
// also shows that the first two were silent.
TEST(Wash, ASecondWashLooksForWinIniAfresh) {
    TempTree tree;
    tree.write(kWinIni, "[Desktop]\r\nWallpaper=a.bmp\r\n");
    startMachine(tree, {});
    EXPECT_EQ(callWash(), -1);
    EXPECT_EQ(tree.read(kWinIni), "[Desktop]\r\nWallpaper=(None)\r\n");
    EXPECT_EQ(callWash(), -1);  // a washed file washes to itself
    EXPECT_EQ(tree.read(kWinIni), "[Desktop]\r\nWallpaper=(None)\r\n");
    std::filesystem::remove(tree.path(kWinIni));
    EXPECT_EQ(callWash(), -1);
    EXPECT_EQ(platform::seams::capturedOutput(), " Can't wash desktop\r\n");
    platform::resetMachine();
}

TEST(Wash, InASessionTheWashIsSilentOrSaysItCannotWash) {
    TempTree tree;
    tree.write("C/WINDOWS/WIN.COM", "MZ");
    tree.mkdir("work");
    testsupport::SessionSetup setup;
    setup.drives = {{'C', tree.path("C")}};
    setup.workDir = tree.path("work");
    setup.input = "wash\rexit\r";
    testsupport::SessionResult missing = testsupport::runSession(setup);
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_TRUE(missing.hasLine(" Can't wash desktop")) << missing.output;

    tree.write(kWinIni, "[Desktop]\r\nWallpaper=a.bmp\r\n");
    // The shell is expected to take "wsh" for the same command: WIN.INI comes out washed.
    setup.input = "wsh\rexit\r";
    testsupport::SessionResult washed = testsupport::runSession(setup);
    EXPECT_EQ(washed.exitCode, 0);
    EXPECT_FALSE(washed.hasLine(" Can't wash desktop"));
    EXPECT_EQ(tree.read(kWinIni), "[Desktop]\r\nWallpaper=(None)\r\n");
    EXPECT_FALSE(tree.exists(kWork));
}

// B and C lie one level down, A\DEEP two. A depth-first walk would enter A\DEEP before B; breadth
// first, A itself holds no WIN.INI, B is next, and the walk ends after B, so C is never changed.
TEST(Wash, FindsTheWinIniOfTheFirstDirectoryInBreadthFirstOrder) {
    TempTree tree;
    const std::string ini = "[Desktop]\r\nPattern=1\r\n";
    tree.write("C/WINDOWS/A/DEEP/WIN.INI", ini);
    tree.write("C/WINDOWS/B/WIN.INI", ini);
    tree.write("C/WINDOWS/C/WIN.INI", ini);
    WashOutcome outcome = runWash(tree);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(tree.read("C/WINDOWS/B/WIN.INI"), "[Desktop]\r\nPattern=(None)\r\n");
    EXPECT_EQ(tree.read("C/WINDOWS/C/WIN.INI"), ini);
    EXPECT_EQ(tree.read("C/WINDOWS/A/DEEP/WIN.INI"), ini);
}

TEST(Wash, WalksFromTheDriveRootWhenTheSystemIsThere) {
    TempTree tree;
    tree.write("C/WIN.INI", "[Desktop]\r\nWallpaper=a.bmp\r\n");
    WashSetup atRoot;
    // The root already ends in its backslash, so the path found is C:\WIN.INI.
    atRoot.systemDir = "C:\\";
    EXPECT_EQ(runWash(tree, atRoot).output, "");
    EXPECT_EQ(tree.read("C/WIN.INI"), "[Desktop]\r\nWallpaper=(None)\r\n");
}

TEST(Wash, AHeapTooSmallForAQueueNodeEndsTheSearch) {
    TempTree tree;
    const std::string ini = "[Desktop]\r\nWallpaper=a.bmp\r\n";
    tree.write(kWinIni, ini);
    // The subfolder is needed to reach the failure: the search tests the heap in
    // admitSubdirectory, when it meets a folder to queue. WIN.INI lies in the first directory, but
    // the program ends before the wash can open it.
    tree.mkdir("C/WINDOWS/SYSTEM");
    WashSetup smallHeap;
    smallHeap.heapBytes = 300;
    WashOutcome outcome = runWash(tree, smallHeap);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, "Allocation error\r\n");
    EXPECT_EQ(tree.read(kWinIni), ini);
}

// Large enough that reading and writing it take several buffer steps each.
std::string fontLines() {
    // 2400 lines of 25 to 28 characters make about 66,000 bytes. With that much behind the changed
    // keys, a late write can fail and leave WIN.INI cut in the middle. No line holds a word the
    // wash looks for.
    std::string lines = "[fonts]\r\n";
    for (int i = 0; i < 2400; ++i) lines += "Font " + std::to_string(i) + " (TrueType)=F.TTF\r\n";
    return lines;
}

const std::string kFaultBefore =
    "[windows]\r\nload=\r\n[Desktop]\r\nWallpaper=C:\\WINDOWS\\CLOUDS.BMP\r\nTileWallpaper=1\r\n"
    "Pattern=1 2 3\r\n" +
    fontLines() + kIntl;
// Neither text is a beginning of the other, so the tests can take a WIN.INI that equals neither of
// them for one that was cut.
const std::string kFaultAfter =
    "[windows]\r\nload=\r\n[Desktop]\r\nWallpaper=(None)\r\nTileWallpaper=1\r\n"
    "Pattern=(None)\r\n" +
    fontLines() + kIntl;

// Indexed by FileStep, so the order must follow that enum. The number of names also bounds the
// loop of forEveryFault: a kind without a name here, such as search, is not failed there.
const char* kKindNames[] = {"open",  "create", "read", "write",     "close",
                            "erase", "rename", "sync", "disk write"};

TEST(Wash, AReadOnlyWinIniStaysAndItsNewTextIsKept) {
    TempTree tree;
    const std::string before = "[Desktop]\r\nWallpaper=a.bmp\r\n";
    tree.write(kWinIni, before);
    tree.setAttr(kWinIni, 0x21);
    // Reading works, so ___wash is written whole; only the createText on WIN.INI fails.
    // winIniTouched is set just before that call, so abandonWash keeps ___wash and prints its
    // line, although WIN.INI still has its old text.
    WashOutcome outcome = runWash(tree);
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_NE(outcome.output.find(kNotRewritten + "\r\nRuntime error 005 at "), std::string::npos)
        << outcome.output;
    EXPECT_EQ(tree.read(kWinIni), before);
    EXPECT_EQ(tree.read(kWork), "[Desktop]\r\nWallpaper=(None)\r\n");
}

// Runs body once for every file step a clean wash made, failed with each of
// the host errors in turn, on a fresh tree holding the test's WIN.INI.
template <class Body>
void forEveryFault(const WashOutcome& clean, std::initializer_list<int> hostErrnos, Body body) {
    for (int hostErrno : hostErrnos) {
        // The file steps, each tested; a search that cannot read its
        // directory finds nothing, as DOS's does.
        for (int kind = 0; kind < static_cast<int>(std::size(kKindNames)); ++kind) {
            // Steps count from 1, and the clean run gives the upper end; a kind that the clean
            // wash never used is passed over.
            for (int nth = 1; nth <= clean.steps[kind]; ++nth) {
                const std::string where = std::string(kKindNames[kind]) + " step " +
                                          std::to_string(nth) + " errno " +
                                          std::to_string(hostErrno);
                TempTree tree;
                tree.write(kWinIni, kFaultBefore);
                WashSetup faulty;
                faulty.fault = InjectedFault{
                    .kind = static_cast<FileStep>(kind), .nth = nth, .hostErrno = hostErrno};
                body(where, tree, faulty);
            }
        }
    }
}

TEST(Wash, AFailedFileStepNeverLosesWinIni) {
    WashOutcome clean;
    {
        TempTree tree;
        tree.write(kWinIni, kFaultBefore);
        clean = runWash(tree);
        // Stops the test here if the clean wash went wrong, since its step counts drive the loops
        // below.
        ASSERT_EQ(tree.read(kWinIni), kFaultAfter);
    }
    // A clean wash opens, creates, reads, writes, closes, forces its files
    // onto the disk and erases.
    for (FileStep kind : {FileStep::open, FileStep::create, FileStep::read, FileStep::write,
                          FileStep::close, FileStep::sync, FileStep::erase}) {
        // A count of 0 would make the fault loop skip that kind and pass without having tested it.
        EXPECT_GT(clean.steps[static_cast<int>(kind)], 0) << kKindNames[static_cast<int>(kind)];
    }
    forEveryFault(clean, {ENOSPC, EACCES},
                  [](const std::string& where, TempTree& tree, const WashSetup& faulty) {
                      WashOutcome outcome = runWash(tree, faulty);
                      // Every step is tested: the failure ends the program with its report.
                      EXPECT_GT(outcome.exitCode, 0) << where;
                      EXPECT_NE(outcome.output.find("Runtime error "), std::string::npos) << where;
                      const std::string winIni = tree.read(kWinIni);
                      const bool kept = tree.exists(kWork);
                      // A WIN.INI equal to either text has lost nothing, whether or not ___wash is
                      // still there. Anything else was cut during the rewrite; then ___wash must
                      // hold the whole new text and the output must say so. The ASSERT leaves only
                      // this call of the lambda, and the other faults still run.
                      if (winIni != kFaultBefore && winIni != kFaultAfter) {
                          ASSERT_TRUE(kept) << where;
                          EXPECT_EQ(tree.read(kWork), kFaultAfter) << where;
                          EXPECT_NE(outcome.output.find(kNotRewritten), std::string::npos) << where;
                      } else if (kept) {
                          // A work file left behind always holds the whole new text.
                          EXPECT_EQ(tree.read(kWork), kFaultAfter) << where;
                      }
                  });
}

// ___wash is on the disk before WIN.INI is emptied, and WIN.INI before
// ___wash goes: a failure to force either onto the disk stops the wash
// while the other copy is whole.
TEST(Wash, EachCopyIsOnTheDiskBeforeTheOtherIsTouched) {
    // The first sync forces out ___wash before winIniTouched is set, so its failure erases ___wash
    // and leaves the old WIN.INI. The second comes when WIN.INI has been written back and closed,
    // but winIniTouched is still true, so ___wash stays beside a WIN.INI that is already complete.
    const struct {
        int nth;
        std::string winIni;  // WIN.INI after the failure
        bool workKept;
    } cases[] = {
        {1, kFaultBefore, false},
        {2, kFaultAfter, true},
    };
    for (const auto& c : cases) {
        TempTree tree;
        tree.write(kWinIni, kFaultBefore);
        WashSetup faulty;
        faulty.fault = InjectedFault{.kind = FileStep::sync, .nth = c.nth, .hostErrno = EIO};
        WashOutcome outcome = runWash(tree, faulty);
        // EIO is expected to give 101 on a sync, but 100 on a search in the test of leftover work
        // files.
        EXPECT_EQ(outcome.exitCode, 101) << c.nth << outcome.output;
        EXPECT_EQ(tree.read(kWinIni), c.winIni) << c.nth;
        ASSERT_EQ(tree.exists(kWork), c.workKept) << c.nth;
        if (c.workKept) {
            EXPECT_EQ(tree.read(kWork), kFaultAfter);
        }
    }
}

// The retry after a failure, as a user makes it once the disk has room
// again: a second wash must never build on a WIN.INI that the first one cut.
TEST(Wash, ASecondWashAfterAFailedOneNeverCutsWinIni) {
    WashOutcome clean;
    {
        TempTree tree;
        tree.write(kWinIni, kFaultBefore);
        clean = runWash(tree);
    }
    int cutByTheFirst = 0, finishedBySecond = 0;
    forEveryFault(clean, {ENOSPC, EIO},
                  [&](const std::string& where, TempTree& tree, const WashSetup& faulty) {
                      ASSERT_GT(runWash(tree, faulty).exitCode, 0) << where;
                      const std::string left = tree.read(kWinIni);
                      const bool workLeft = tree.exists(kWork);
                      const std::string work = workLeft ? tree.read(kWork) : "";
                      // For example, a write that fails part of the way through the copy leaves
                      // WIN.INI as a beginning of kFaultAfter, which the retry may complete from
                      // ___wash.
                      if (left != kFaultBefore && left != kFaultAfter) ++cutByTheFirst;

                      // The same tree on a new machine without a fault, so the retry sees just
                      // what the first wash left on the disk.
                      WashOutcome retry = runWash(tree);
                      EXPECT_EQ(retry.exitCode, -1) << where << retry.output;
                      const std::string end = tree.read(kWinIni);
                      EXPECT_TRUE(end == kFaultBefore || end == kFaultAfter) << where;
                      if (retry.output == kRefused) {
                          // Refused: nothing changed, the kept text is still there.
                          EXPECT_EQ(end, left) << where;
                          ASSERT_TRUE(tree.exists(kWork)) << where;
                          EXPECT_EQ(tree.read(kWork), work) << where;
                          return;
                      }
                      // A retry that was not refused must end with the new text. With a ___wash
                      // left over it takes the finishing path and says so; without one it is an
                      // ordinary, silent wash.
                      EXPECT_EQ(end, kFaultAfter) << where;
                      EXPECT_FALSE(tree.exists(kWork)) << where;
                      if (workLeft) {
                          EXPECT_EQ(retry.output, kFinished) << where;
                          ++finishedBySecond;
                      } else {
                          EXPECT_EQ(retry.output, "") << where;
                      }
                  });
    // The loop reached the case that matters: a WIN.INI left cut and mended.
    EXPECT_GT(cutByTheFirst, 0);
    EXPECT_GT(finishedBySecond, 0);
}

// The look for an earlier wash's ___wash that cannot read the working
// folder ends the run: taken for "none there", the wash would write its own
// ___wash over the only whole text of WIN.INI.
TEST(Wash, ALookForALeftoverWorkFileThatFailsEndsTheRunWithEverythingKept) {
    const std::string washed = "[Desktop]\r\nWallpaper=(None)\r\nPattern=(None)\r\n";
    // The first 12 characters are "[Desktop]", CR LF and "W": a beginning of the washed text, but
    // without a whole wallpaper word. If a failed look were taken for "none there", the probe
    // would find nothing to wash and return silently, and an empty output matches neither of the
    // two accepted below.
    const std::string cut = washed.substr(0, 12);
    WashOutcome clean;
    {
        TempTree tree;
        tree.write(kWinIni, cut);
        tree.write(kWork, washed);
        clean = runWash(tree);
        // The search count is of use only if this run went through to the finished rewrite.
        ASSERT_EQ(clean.output, kFinished);
    }
    const int searches = clean.steps[static_cast<size_t>(FileStep::search)];
    ASSERT_GT(searches, 0);
    for (int nth = 1; nth <= searches; ++nth) {
        for (int hostErrno : {EIO, EMFILE}) {
            const std::string where =
                "search #" + std::to_string(nth) + " errno " + std::to_string(hostErrno);
            TempTree tree;
            tree.write(kWinIni, cut);
            tree.write(kWork, washed);
            WashOutcome outcome =
                runWash(tree, {.fault = InjectedFault{
                                   .kind = FileStep::search, .nth = nth, .hostErrno = hostErrno}});
            if (outcome.exitCode == -1) {
                // A failed search of the walk for WIN.INI finds nothing, as
                // on DOS: then nothing is touched.
                if (outcome.output == " Can't wash desktop\r\n") {
                    EXPECT_EQ(tree.read(kWinIni), cut) << where;
                } else {
                    EXPECT_EQ(outcome.output, kFinished) << where;
                    EXPECT_EQ(tree.read(kWinIni), washed) << where;
                }
                // Only a finished wash erases ___wash; with the "Can't wash" line it must still be
                // there.
                EXPECT_EQ(tree.exists(kWork), outcome.output != kFinished) << where;
                continue;
            }
            EXPECT_EQ(outcome.exitCode, hostErrno == EMFILE ? 4 : 100) << where;
            EXPECT_EQ(tree.read(kWork), washed) << where;
            const std::string left = tree.read(kWinIni);
            // Still cut when the failure came before the rewrite, whole when it came after; a
            // different text would mean a damaged copy.
            EXPECT_TRUE(left == cut || left == washed) << where;
        }
    }
}

TEST(Wash, AWorkFileLeftBehindIsFinishedOnlyWhenItCanOnlyAddToWinIni) {
    const std::string washed = "[Desktop]\r\nWallpaper=(None)\r\nPattern=(None)\r\n";
    const std::string original = "[Desktop]\r\nWallpaper=a.bmp\r\nPattern=1\r\n";
    struct Left {
        const char* what;
        std::string winIni;
        std::string work;
        bool finished;
    };
    // finishOrRefuse accepts a ___wash that begins with the present WIN.INI, or one equal to that
    // file's own washed text. An empty WIN.INI is a beginning of any text, and the 20 characters
    // "[Desktop]", CR LF, "Wallpaper" begin the washed one. The original does not ("=a.bmp"
    // against "=(None)"), so its row passes by the second rule. The Ctrl-Z row meets the first
    // rule and is refused for the Ctrl-Z alone.
    const Left cases[] = {
        {"WIN.INI emptied before anything was written back", "", washed, true},
        {"WIN.INI written back half way", washed.substr(0, 20), washed, true},
        {"killed after WIN.INI was written, before ___wash was deleted", washed, washed, true},
        {"a ___wash cut short, WIN.INI whole", original, washed.substr(0, 20), false},
        {"a ___wash of another system's WIN.INI", original, "[Desktop]\r\nx=1\r\n", false},
        {"a ___wash with this very text whose rewrite never began", original, washed, true},
        {"an empty ___wash", original, "", false},
        {"a ___wash holding a Ctrl-Z, which no wash writes", "[Desktop]\r\n\x1a",
         "[Desktop]\r\n\x1a[x]\r\n", false},
    };
    for (const Left& c : cases) {
        TempTree tree;
        tree.write(kWinIni, c.winIni);
        tree.write(kWork, c.work);
        WashOutcome outcome = runWash(tree);
        // Finishing and refusing both return to the shell; neither ends the program.
        EXPECT_EQ(outcome.exitCode, -1) << c.what;
        if (c.finished) {
            EXPECT_EQ(outcome.output, kFinished) << c.what;
            EXPECT_EQ(tree.read(kWinIni), washed) << c.what;
            EXPECT_FALSE(tree.exists(kWork)) << c.what;
        } else {
            // A refusal must leave both files byte for byte as they were, since the user is told
            // to check ___wash before deleting it.
            EXPECT_EQ(outcome.output, kRefused) << c.what;
            EXPECT_EQ(tree.read(kWinIni), c.winIni) << c.what;
            EXPECT_EQ(tree.read(kWork), c.work) << c.what;
        }
    }
}

}  // namespace
}  // namespace desktop
