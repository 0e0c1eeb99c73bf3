// Reading ahead: the walk's searches deliver exactly what they deliver
// without it, and nothing read ahead survives a change or the walk's end.
#include "platform/host/ReadAhead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "discovery/TreeWalk.h"
#include "platform/host/HostState.h"
#include "tests/support/FileFixture.h"

namespace platform::testing {
namespace {

// Everything a search delivers about an entry, on one line.
std::string describe(const std::string& dir, const SearchEntry& e) {
    return dir + e.name + " " + std::to_string(e.attr) + " " + std::to_string(e.sizeWide) + " " +
           std::to_string(e.time);
}

class ReadAheadWalk : public FileFixture {
  protected:
    // A breadth-first walk of C:\ by searches alone, announcing every queued
    // directory when announce is set; the lines of every entry in order.
    static std::vector<std::string> walk(bool announce) {
        std::vector<std::string> lines, queue{"C:\\"};
        for (size_t next = 0; next < queue.size(); ++next) {
            std::string dir = queue[next];
            for (bool more = findFirst(dir + "*.*", kAttrAnyEntry); more; more = findNext()) {
                const SearchEntry& e = foundEntry();
                lines.push_back(describe(dir, e));
                if ((e.attr & kAttrDirectory) && e.name != "." && e.name != "..") {
                    queue.push_back(dir + e.name + "\\");
                    if (announce) announceDirectory(queue.back());
                }
            }
        }
        endReadAhead();
        return lines;
    }

    // Folders with long names (aliases), attributes, symbolic links, a wide
    // folder and a deep chain (its paths stay below the 79-character cut).
    void makeTree() {
        for (int i = 0; i < 40; ++i) {
            std::string top = "Program Files " + std::to_string(i);
            tree.write(top + "/Read Me First.txt", std::string(static_cast<size_t>(i), 'x'));
            tree.write(top + "/SETUP.EXE", "MZ");
            tree.setAttr(top + "/SETUP.EXE", static_cast<uint8_t>(0x20 | (i % 8)));
            tree.mkdir(top + "/Hidden Cache");
            tree.setAttr(top + "/Hidden Cache", 0x12);
            tree.write(top + "/Hidden Cache/Entry One.dat", "1");
        }
        for (int i = 0; i < 300; ++i)
            tree.write("WIDE/File number " + std::to_string(i) + ".txt", "w");
        std::string deep = "DEEP";
        for (int i = 0; i < 12; ++i) {
            deep += (i == 5 ? "/Level Five" : "/L") + std::to_string(i);
            tree.write(deep + "/here.txt", std::to_string(i));
        }
        ASSERT_EQ(symlink(tree.path("WIDE").c_str(), tree.path("LINKDIR").c_str()), 0);
        ASSERT_EQ(
            symlink(tree.path("WORK").c_str(), tree.path("Program Files 3/Link To Work").c_str()),
            0);
        ASSERT_EQ(symlink("/etc/passwd", tree.path("Program Files 4/PASSWD").c_str()), 0);
    }
};

TEST_F(ReadAheadWalk, AWalkDeliversTheSameEntriesInTheSameOrderWithAndWithout) {
    makeTree();
    std::vector<std::string> plain = walk(false);
    ASSERT_GT(plain.size(), 700u);
    for (int round = 0; round < 3; ++round) EXPECT_EQ(walk(true), plain) << round;
    // Symbolic links are never seen, with or without reading ahead.
    for (const std::string& line : plain) {
        EXPECT_EQ(line.find("LINK"), std::string::npos) << line;
        EXPECT_EQ(line.find("PASSWD"), std::string::npos) << line;
    }
}

TEST_F(ReadAheadWalk, TheTreeWalkSeesTheProgramsOwnChangesAndNothingOutlivesIt) {
    makeTree();
    std::vector<std::string> seen;
    discovery::WalkSteps steps;
    bool erased = false;
    steps.visitEntry = [&](const SearchEntry& e, const std::string& dir) {
        seen.push_back(describe(dir, e));
    };
    // After the root, the program erases a file in a folder already read
    // ahead: the folder's listing must not show it.
    steps.afterDirectory = [&](bool) -> discovery::WalkFlow {
        if (!erased) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The folder keeps its time stamp, which the root's listing
            // (taken before) shows: the walk compared below is made after.
            // PROGRA~1 is "Program Files 0": aliases follow the sorted names.
            std::string folder = tree.path("Program Files 0");
            struct stat before {};
            EXPECT_EQ(::stat(folder.c_str(), &before), 0);
            eraseFile("C:\\PROGRA~1\\SETUP.EXE");
            EXPECT_EQ(takeIoResult(), 0);
            const timespec times[2] = {before.st_atim, before.st_mtim};
            EXPECT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
            erased = true;
        }
        return discovery::WalkFlow::carryOn;
    };
    discovery::walkTree("C:\\", steps);
    for (const std::string& line : seen)
        EXPECT_NE(line.rfind("C:\\PROGRA~1\\SETUP.EXE", 0), 0u) << line;
    EXPECT_EQ(seen, walk(false));
    // A walk ended after its first folder keeps nothing: a change made
    // from outside the program afterwards is seen by the next listing.
    steps.afterDirectory = [](bool) { return discovery::WalkFlow::endWalk; };
    discovery::walkTree("C:\\", steps);
    tree.write("Program Files 1/Outside.txt", "o");
    EXPECT_EQ(search("C:\\PROGRA~2\\OUTSIDE.TXT"), std::vector<std::string>{"OUTSIDE.TXT"});
}

// A folder swapped for a symbolic link to a folder outside the drive while
// the walk runs, at each of its first listings: whatever the walk had kept
// open of the old folder, nothing outside the drive is ever listed, and the
// rest of the walk goes on.
TEST_F(ReadAheadWalk, AFolderSwappedForALinkMidWalkIsNeverFollowedOutOfTheDrive) {
    struct Case {
        int swapAfter;  // the listing after which the swap is made
        bool keepOld;   // the old folder stays in the drive under another name
    };
    for (const Case& c : {Case{1, true}, Case{2, true}, Case{3, true}, Case{1, false},
                          Case{2, false}, Case{3, false}}) {
        testsupport::TempTree outside;
        outside.write("OUT.TXT", "o");
        outside.write("SUB/OUT.TXT", "o");
        outside.write("SUB/DEEP/OUT.TXT", "o");
        tree.write("A/IN.TXT", "i");
        tree.write("A/SUB/IN.TXT", "i");
        tree.write("A/SUB/DEEP/IN.TXT", "i");
        for (int i = 0; i < 8; ++i) tree.write("B" + std::to_string(i) + "/SUB/B.TXT", "b");
        std::vector<std::string> seen;
        int listed = 0;
        discovery::WalkSteps steps;
        steps.visitEntry = [&](const SearchEntry& e, const std::string& dir) {
            seen.push_back(dir + e.name);
        };
        steps.afterDirectory = [&](bool) {
            if (++listed == c.swapAfter) {
                std::error_code ec;
                if (c.keepOld) {
                    std::filesystem::rename(tree.path("A"), tree.path("A.OLD"), ec);
                } else {
                    std::filesystem::remove_all(tree.path("A"), ec);
                }
                EXPECT_FALSE(ec) << ec.message();
                EXPECT_EQ(::symlink(outside.root().c_str(), tree.path("A").c_str()), 0);
            }
            return discovery::WalkFlow::carryOn;
        };
        discovery::walkTree("C:\\", steps);
        std::string where = "swap after listing " + std::to_string(c.swapAfter) +
                            (c.keepOld ? ", old folder kept" : ", old folder removed");
        for (const std::string& line : seen) {
            EXPECT_EQ(line.find("OUT.TXT"), std::string::npos) << line << "; " << where;
        }
        EXPECT_NE(std::find(seen.begin(), seen.end(), "C:\\B7\\SUB\\B.TXT"), seen.end()) << where;
        std::error_code ec;
        std::filesystem::remove(tree.path("A"), ec);
        std::filesystem::remove_all(tree.path("A.OLD"), ec);
        for (int i = 0; i < 8; ++i)
            std::filesystem::remove_all(tree.path("B" + std::to_string(i)), ec);
    }
}

// The engine alone, with a listing that tells what it was asked.
class Engine : public ::testing::Test {
  protected:
    host::ReadAhead engine{
        [this](const PathParts& dir, host::NameCache&, host::Snapshot& out) {
            out.entries.push_back(VolumeEntry{dir.empty() ? "-" : dir.back(), 0, 0, 0, {}});
            ++listed;
            if (!dir.empty() && dir.back() == "SLOW")
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
        },
        nullptr, 2};  // workers also on one CPU
    std::atomic<int> listed{0};

    // The name the snapshot of dir holds, or "" when take declined.
    std::string take(const std::string& dir) {
        host::Snapshot s;
        if (!engine.take(PathParts{dir}, s)) return "";
        return s.entries.at(0).name;
    }
    // Waits for the workers' n-th listing; the bound is only for a worker
    // that never comes, far beyond what a busy machine takes.
    void waitForListings(int n) {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             listed < n && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(listed, n);
    }
};

TEST_F(Engine, SnapshotsComeInOrderAndTakingOneDropsThoseBefore) {
    for (const char* d : {"A", "SLOW", "C", "D"}) engine.announce(PathParts{d});
    waitForListings(4);  // SLOW is counted as it begins: take waits for it
    EXPECT_EQ(take("A"), "A");
    EXPECT_EQ(take("SLOW"), "SLOW");
    EXPECT_EQ(take("D"), "D");  // C is passed over and dropped
    EXPECT_EQ(take("C"), "");
    EXPECT_EQ(take("E"), "");  // never announced
    EXPECT_EQ(engine.held(), 0u);
}

TEST_F(Engine, AChangeByTheProgramOrTheEndDropsEverySnapshot) {
    engine.announce(PathParts{"A"});
    engine.announce(PathParts{"B"});
    waitForListings(2);
    host::noteHostChange();
    EXPECT_EQ(take("A"), "");  // listed before the change
    engine.announce(PathParts{"C"});
    waitForListings(3);
    EXPECT_EQ(take("C"), "C");  // listed after it
    engine.announce(PathParts{"D"});
    engine.stop();
    EXPECT_EQ(engine.held(), 0u);
    EXPECT_EQ(take("D"), "");
    int before = listed;
    engine.announce(PathParts{"E"});  // workers start again for the next walk
    waitForListings(before + 1);
    EXPECT_EQ(take("E"), "E");
}

// Sleeping workers are woken for a batch of announcements, not for each:
// one announcement alone is still listed ahead, and soon.
TEST_F(Engine, ALoneAnnouncementIsListedWhileTheWorkersSleep) {
    engine.announce(PathParts{"A"});
    waitForListings(1);
    EXPECT_EQ(take("A"), "A");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // every worker sleeps
    engine.announce(PathParts{"B"});
    waitForListings(2);
    EXPECT_EQ(take("B"), "B");
}

TEST_F(Engine, OnlyTheWindowIsListedAheadOfTheTaking) {
    for (int i = 0; i < 200; ++i) engine.announce(PathParts{std::to_string(i)});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(listed, 32);
    EXPECT_EQ(take("150"), "");  // not reached yet: the caller lists it
    // The window moves on to 151-182; 183 and later wait.
    waitForListings(64);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(listed, 64);
    EXPECT_EQ(take("182"), "182");
}

}  // namespace
}  // namespace platform::testing
