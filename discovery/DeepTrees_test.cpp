// Trees deeper than the file services' 79 characters reach, on host
// directories and on images: every walk ends, lists exactly the folders whose
// search pattern fits, and no file outside that part is counted or deleted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/Files.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace discovery {
namespace {

using testsupport::folderChain;
using testsupport::SessionResult;
using testsupport::TempTree;

// A file of the generated tree: its drive, its DOS folders below the drive
// root (their host names are the same), its name and size.
struct TreeFile {
    char drive;
    std::vector<std::string> folders;
    std::string name;
    int size;
};

// The folder lengths every place gets a chain to: both sides of the last
// listable folder (76 characters, so that its "*.*" pattern is 79) and far
// beyond.
constexpr size_t kChainLengths[] = {76, 77, 78, 79, 80, 81, 120};

// A walk as the program makes it: its root text and the folders it starts in.
struct Walk {
    std::string root;  // as the program builds it, ending in a backslash
    char drive;
    std::vector<std::string> folders;
    // The walk path of a folder below the root, or "" when it is not below.
    std::string pathOf(const TreeFile& f) const {
        if (f.drive != drive || f.folders.size() < folders.size()) return "";
        if (!std::equal(folders.begin(), folders.end(), f.folders.begin())) return "";
        std::string path = root;
        for (size_t i = folders.size(); i < f.folders.size(); ++i) path += f.folders[i] + "\\";
        return path;
    }
    // True when the walk lists the folder of f: every folder on the way is
    // listed and its pattern fits (the lengths only grow on the way down).
    bool lists(const TreeFile& f) const {
        std::string path = pathOf(f);
        return !path.empty() && path.size() + 3 <= platform::files::kMaxDosPath;
    }
};

const Walk kSizeWalk{"C:\\WINDOWS\\\\", 'C', {"WINDOWS"}};
const Walk kJunkWalks[] = {
    {"C:\\WINDOWS\\\\TEMP\\", 'C', {"WINDOWS", "TEMP"}},
    {"C:\\WINDOWS\\TEMPOR~1\\", 'C', {"WINDOWS", "TEMPOR~1"}},
};

class DeepTrees : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // The installation, and the example of a folder whose path is 80
        // characters with its final backslash in the size walk.
        add('C', {"WINDOWS"}, "WIN.COM", 2);
        std::vector<std::string> example = {"WINDOWS"};
        for (char c = 'A'; c <= 'G'; ++c) example.emplace_back(8, c);
        example.emplace_back("HHHH");
        add('C', example, "X.TMP", 1);
        struct Place {
            char drive;
            std::vector<std::string> folders;
            size_t prefix;  // length of the shortest walk path that reaches it
            int size;
        };
        const Place places[] = {
            {'C', {"WINDOWS"}, kSizeWalk.root.size(), 1},
            {'C', {"WINDOWS", "TEMP"}, kJunkWalks[0].root.size(), 2},
            {'C', {"WINDOWS", "TEMPOR~1"}, kJunkWalks[1].root.size(), 3},
            {'C', {}, 3, 1},
            {'D', {}, 3, 1},
        };
        char letter = 'K';
        for (const Place& p : places) {
            for (size_t length : kChainLengths) {
                std::vector<std::string> folders = p.folders;
                for (const std::string& name : folderChain(p.prefix, length, letter)) {
                    folders.push_back(name);
                    add(p.drive, folders, "J.TMP", p.size);
                }
                letter = letter == 'Z' ? 'K' : static_cast<char>(letter + 1);
            }
        }
        // A marker file that the search cannot list: D: adds no line.
        add('D', folderChain(3, 77, 'M'), "WIN.COM", 2);
        for (const TreeFile& f : files) hostTree.write(hostPath(f), std::string(f.size, 'x'));
        if (!GetParam()) {
            drives = {{'C', hostTree.path("C")}, {'D', hostTree.path("D")}};
            return;
        }
        if (!fattest::havePeerTools()) GTEST_SKIP() << "mtools or dosfstools missing";
        for (char d : {'C', 'D'}) {
            images.push_back(fattest::makeVolume(scratch.path(std::string(1, d) + ".img"),
                                                 fattest::kFatKinds[1]));
            fattest::shellOutput("mcopy -s " + images.back().mtools() + " '" +
                                 hostTree.path(std::string(1, d)) + "'/* ::/");
            drives.push_back({d, images.back().file});
        }
    }

    void add(char drive, std::vector<std::string> folders, const char* name, int size) {
        files.push_back({drive, std::move(folders), name, size});
    }
    // The host name: TEMPOR~1 is the alias of the long name.
    static std::string hostPath(const TreeFile& f) {
        std::string path(1, f.drive);
        for (const std::string& d : f.folders)
            path += "/" + (d == "TEMPOR~1" ? std::string("Temporary Internet Files") : d);
        return path + "/" + f.name;
    }
    // Whether the file is still on its drive after the session.
    bool present(const TreeFile& f) {
        if (!GetParam()) return hostTree.exists(hostPath(f));
        std::string dosPath;
        for (const std::string& d : f.folders) dosPath += "/" + d;
        const fattest::VolumeAt& image = images[f.drive == 'C' ? 0 : 1];
        return fattest::shell("mtype " + image.mtools() + " '::" + dosPath + "/" + f.name +
                              "' >/dev/null 2>&1") == 0;
    }
    SessionResult run(const std::string& input) {
        testsupport::SessionSetup setup;
        setup.drives = drives;
        setup.workDir = work.root();
        setup.input = input;
        return testsupport::runSession(setup);
    }
    // Junk that remove/junk can take: archive files listed by a junk walk
    // whose own path fits the file services.
    bool removableJunk(const TreeFile& f) const {
        for (const Walk& w : kJunkWalks) {
            if (w.lists(f) && w.pathOf(f).size() + f.name.size() <= platform::files::kMaxDosPath)
                return true;
        }
        return false;
    }

    std::vector<TreeFile> files;
    TempTree hostTree, scratch, work;
    std::vector<platform::DriveMapping> drives;
    std::vector<fattest::VolumeAt> images;
};

TEST_P(DeepTrees, EveryWalkEndsAndCountsExactlyTheReachableFiles) {
    int sizeTotal = 0, junkTotal = 0;
    for (const TreeFile& f : files) {
        if (kSizeWalk.lists(f)) sizeTotal += f.size;
        if (removableJunk(f)) junkTotal += f.size;
    }
    ASSERT_LT(sizeTotal, 1024);  // shown in bytes
    ASSERT_GT(junkTotal, 0);

    // No torvenil.os: the start-up searches C: and D:; then every walk once
    // more (wash's finder walks the whole Windows tree: there is no WIN.INI).
    SessionResult r = run("rescan\rsize\rwash\rremove/junk\rrefresh\rexit\r");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(work.read("torvenil.os"), "C:\\WINDOWS\\\r\n");
    const std::string sizeLine = " System size " + std::to_string(sizeTotal) + "bytes";
    EXPECT_EQ(testsupport::countShown(r, sizeLine), 2) << r.output;
    const std::string junkLine =
        " Found " + std::to_string(junkTotal) + " junk bytes!, you can remove them by remove/junk";
    EXPECT_EQ(testsupport::countShown(r, junkLine), 1) << r.output;  // at start-up only
    EXPECT_TRUE(testsupport::shows(r, " Removed junk data completly")) << r.output;
    EXPECT_TRUE(testsupport::shows(r, " Can't wash desktop")) << r.output;

    for (const TreeFile& f : files) {
        EXPECT_EQ(present(f), !removableJunk(f)) << hostPath(f);
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, DeepTrees, ::testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "Image" : "Host");
});

}  // namespace
}  // namespace discovery
