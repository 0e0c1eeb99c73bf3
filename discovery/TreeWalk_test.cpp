#include "discovery/TreeWalk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Machine.h"
#include "platform/base/Heap.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace discovery {
namespace {

using testsupport::TempTree;

// A machine whose drive C: is a fresh temporary tree.
class TreeWalkTest : public ::testing::Test {
  protected:
    void SetUp() override { start(0); }
    void TearDown() override { platform::resetMachine(); }

    // Stays void because ASSERT_EQ returns from the enclosing function; called from SetUp, its
    // fatal failure keeps the test body from running.
    void start(int64_t heapBytes) {
        testsupport::SessionSetup setup;
        setup.drives = {{'C', tree.root()}};
        setup.workDir = tree.root();
        setup.heapBytes = heapBytes;
        ASSERT_EQ(testsupport::startSession(setup), "");
    }

    // Every visit as current path + name, every afterDirectory answer.
    struct Record {
        std::vector<std::string> visits;
        std::vector<std::string> admitted;
        std::vector<bool> anotherQueued;
    };

    // Replaces visitEntry outright, so a test with its own visit step must call walkTree directly.
    // The admit and after steps are wrapped, and the caller's answer still decides.
    Record walk(const std::string& root, WalkSteps steps = {}) {
        Record record;
        steps.visitEntry = [&](const platform::SearchEntry& e, const std::string& current) {
            record.visits.push_back(current + e.name);
        };
        // The caller's step is copied out first and captured by value; reading it through steps
        // inside the wrapper would make the wrapper call itself.
        auto admit = steps.admitSubdirectory;
        steps.admitSubdirectory = [&, admit](const platform::SearchEntry& e,
                                             const std::string& current) {
            record.admitted.push_back(current + e.name);
            return admit ? admit(e, current) : Admission::admit;
        };
        auto after = steps.afterDirectory;
        steps.afterDirectory = [&, after](bool another) {
            record.anotherQueued.push_back(another);
            return after ? after(another) : WalkFlow::carryOn;
        };
        walkTree(root, steps);
        return record;
    }

    TempTree tree;
};

TEST_F(TreeWalkTest, ListsBreadthFirstAndFollowsOnlyPlainAndHiddenFolders) {
    tree.write("B.TXT", "b");
    tree.write("WINDOWS/A.TXT", "a");
    tree.write("WINDOWS/SYSTEM/DEEP/LAST.TXT", "last");
    tree.write("WINDOWS/HIDDEN/H.TXT", "h");
    tree.write("WINDOWS/RO/R.TXT", "r");
    tree.write("WINDOWS/SYS/S.TXT", "s");
    tree.write("WINDOWS/ARCH/X.TXT", "x");
    tree.write("ZED/Z.TXT", "z");
    tree.setAttr("WINDOWS/HIDDEN", 0x12);
    tree.setAttr("WINDOWS/RO", 0x11);
    tree.setAttr("WINDOWS/SYS", 0x14);
    tree.setAttr("WINDOWS/ARCH", 0x30);

    int64_t freeBefore = platform::heapFreeSpace();
    Record r = walk("C:\\");
    const std::vector<std::string> visits = {
        "C:\\B.TXT",
        "C:\\WINDOWS",
        "C:\\ZED",
        "C:\\WINDOWS\\.",
        "C:\\WINDOWS\\..",
        "C:\\WINDOWS\\A.TXT",
        "C:\\WINDOWS\\ARCH",
        "C:\\WINDOWS\\HIDDEN",
        "C:\\WINDOWS\\RO",
        "C:\\WINDOWS\\SYS",
        "C:\\WINDOWS\\SYSTEM",
        "C:\\ZED\\.",
        "C:\\ZED\\..",
        "C:\\ZED\\Z.TXT",
        "C:\\WINDOWS\\HIDDEN\\.",
        "C:\\WINDOWS\\HIDDEN\\..",
        "C:\\WINDOWS\\HIDDEN\\H.TXT",
        "C:\\WINDOWS\\SYSTEM\\.",
        "C:\\WINDOWS\\SYSTEM\\..",
        "C:\\WINDOWS\\SYSTEM\\DEEP",
        "C:\\WINDOWS\\SYSTEM\\DEEP\\.",
        "C:\\WINDOWS\\SYSTEM\\DEEP\\..",
        "C:\\WINDOWS\\SYSTEM\\DEEP\\LAST.TXT",
    };
    EXPECT_EQ(r.visits, visits);
    // RO, SYS and ARCH are visited but absent here: isSubdirectory drops them before the admit
    // step is asked, as it does "." and "..".
    const std::vector<std::string> admitted = {
        "C:\\WINDOWS",
        "C:\\ZED",
        "C:\\WINDOWS\\HIDDEN",
        "C:\\WINDOWS\\SYSTEM",
        "C:\\WINDOWS\\SYSTEM\\DEEP",
    };
    EXPECT_EQ(r.admitted, admitted);
    // One answer per listed folder, worked out before its node is popped: WINDOWS still has ZED,
    // HIDDEN and SYSTEM behind it, SYSTEM has just queued DEEP, and DEEP leaves nothing.
    EXPECT_EQ(r.anotherQueued, (std::vector<bool>{true, true, true, true, true, false}));
    EXPECT_EQ(platform::heapFreeSpace(), freeBefore);
}

TEST_F(TreeWalkTest, MissingRootGivesOneAfterDirectoryAndNothingElse) {
    Record r = walk("C:\\NOWHERE\\");
    EXPECT_TRUE(r.visits.empty());
    EXPECT_TRUE(r.admitted.empty());
    // The failed search returns without entries, yet the root was queued, so it is still popped
    // and reported once with nothing behind it.
    EXPECT_EQ(r.anotherQueued, std::vector<bool>{false});
}

TEST_F(TreeWalkTest, SkippedFoldersAreVisitedButNotListed) {
    tree.write("WIN/KEEP/K.TXT", "k");
    tree.write("WIN/SKIP/S.TXT", "s");
    WalkSteps steps;
    steps.admitSubdirectory = [](const platform::SearchEntry& e, const std::string&) {
        return e.name == "SKIP" ? Admission::skip : Admission::admit;
    };
    Record r = walk("C:\\WIN\\", steps);
    EXPECT_EQ(r.visits, (std::vector<std::string>{"C:\\WIN\\.", "C:\\WIN\\..", "C:\\WIN\\KEEP",
                                                  "C:\\WIN\\SKIP", "C:\\WIN\\KEEP\\.",
                                                  "C:\\WIN\\KEEP\\..", "C:\\WIN\\KEEP\\K.TXT"}));
}

TEST_F(TreeWalkTest, StopListingCutsAfterTheFirstEntryOfEachFolder) {
    tree.write("A.TXT", "a");
    tree.write("MID/M.TXT", "m");
    tree.write("Z.TXT", "z");
    bool stop = false;
    WalkSteps steps;
    // Asked only once findNext has found a further entry, so a folder's first entry is visited
    // even with the flag set. In the root, MID is queued before its visit sets the flag; Z.TXT is
    // then found but not visited.
    steps.stopListing = [&stop] { return stop; };
    Record r;
    steps.visitEntry = [&](const platform::SearchEntry& e, const std::string& current) {
        r.visits.push_back(current + e.name);
        if (e.name == "MID") stop = true;
    };
    walkTree("C:\\", steps);
    // The root is cut after MID; MID itself still shows its first entry.
    EXPECT_EQ(r.visits, (std::vector<std::string>{"C:\\A.TXT", "C:\\MID", "C:\\MID\\."}));
}

TEST_F(TreeWalkTest, EndingEarlyReleasesEveryQueuedNode) {
    for (int i = 0; i < 5; ++i) {
        std::string dir = "D";  // built in steps: GCC 12 warns falsely on "D" + ...
        dir += std::to_string(i);
        dir += "/SUB";
        tree.mkdir(dir);
    }
    int64_t freeBefore = platform::heapFreeSpace();
    int listed = 0;
    WalkSteps steps;
    // The root leaves D0 to D4; listing D0 queues its SUB and drops D0, so five nodes are held
    // both times. The bound asks for at least four, 1040 bytes.
    steps.afterDirectory = [&](bool) {
        // Five nodes are queued when the root is done; end after the second.
        EXPECT_LE(platform::heapFreeSpace(), freeBefore - 4 * kPathNodeBytes);
        return ++listed == 2 ? WalkFlow::endWalk : WalkFlow::carryOn;
    };
    walkTree("C:\\", steps);
    EXPECT_EQ(listed, 2);
    // The walk returned with five nodes still queued; the PathQueue destructor pops them and
    // releases their charge.
    EXPECT_EQ(platform::heapFreeSpace(), freeBefore);
}

TEST_F(TreeWalkTest, NeverFollowsSymbolicLinksOrLeavesTheDrive) {
    TempTree outside;
    outside.write("SECRET/WIN.COM", "x");
    tree.write("WIN/REAL.TXT", "r");
    // Asserted because the walk would pass without meeting a link if one were missing. Neither
    // link may show up, even as a visited entry.
    ASSERT_EQ(symlink(outside.path("SECRET").c_str(), tree.path("WIN/LINKDIR").c_str()), 0);
    ASSERT_EQ(symlink(outside.path("SECRET/WIN.COM").c_str(), tree.path("WIN/LINK.COM").c_str()),
              0);
    Record r = walk("C:\\WIN\\");
    EXPECT_EQ(r.visits,
              (std::vector<std::string>{"C:\\WIN\\.", "C:\\WIN\\..", "C:\\WIN\\REAL.TXT"}));
    // ".." at the root stays at the root: the same entries as C:\ itself.
    Record up = walk("C:\\..\\..\\");
    Record root = walk("C:\\");
    ASSERT_EQ(up.visits.size(), root.visits.size());
    for (size_t i = 0; i < root.visits.size(); ++i) {
        // The two root spellings are 9 and 3 characters long, so cutting them off leaves paths
        // that must agree. The size check above keeps the index within both lists.
        EXPECT_EQ(up.visits[i].substr(9), root.visits[i].substr(3));
    }
}

}  // namespace
}  // namespace discovery
