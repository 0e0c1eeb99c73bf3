// Damaged images whose folders hold entries pointing back at a folder of
// their own tree: every walk ends, and every total counts each folder once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/ImageFixture.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace discovery {
namespace {

using testsupport::SessionResult;
using testsupport::TempTree;

// The 32-byte directory entry of the folder with this 11-character name
// (unique in the fixture images), found by scanning the image.
size_t entryOffset(const std::string& image, const char* name11) {
    for (size_t at = 0; at + 32 <= image.size(); at += 32) {
        if (std::memcmp(image.data() + at, name11, 11) == 0 && (image[at + 11] & 0x10) != 0)
            return at;
    }
    ADD_FAILURE() << "no folder entry " << name11;
    return 0;
}

uint32_t firstClusterAt(const std::string& image, size_t entry) {
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(image[i])); };
    return byte(entry + 26) | byte(entry + 27) << 8 | byte(entry + 20) << 16 |
           byte(entry + 21) << 24;
}

void setFirstCluster(std::string& image, size_t entry, uint32_t cluster) {
    image[entry + 26] = static_cast<char>(cluster & 0xFF);
    image[entry + 27] = static_cast<char>(cluster >> 8 & 0xFF);
    image[entry + 20] = static_cast<char>(cluster >> 16 & 0xFF);
    image[entry + 21] = static_cast<char>(cluster >> 24 & 0xFF);
}

// One damage: the folder named from is made to start where the folder named
// to starts ("" for the root directory).
struct Cycle {
    const char* label;
    const char* from;  // 11-character name of the folder entry changed
    const char* to;    // 11-character name of the folder it then names, or ""
};

const Cycle kCycles[] = {
    {"a folder pointing at itself", "SELF       ", "SUB        "},
    {"a folder pointing at its parent", "UP         ", "SUB        "},
    {"a folder pointing at the Windows directory", "BACK       ", "WINDOWS    "},
    {"a Windows folder pointing at it, beside a short name", "LOOP       ", "WINDOWS    "},
    {"a TEMP folder pointing at TEMP", "AGAIN      ", "TEMP       "},
    // The size walk lists SUB before it reaches TEMP's copy; the junk count,
    // a walk of its own, lists SUB's files there as junk.
    {"a TEMP folder pointing at a folder walked before it", "AGAIN      ", "SUB        "},
    {"a folder pointing at the drive root", "TOP        ", ""},
};

class WalkCycles : public ::testing::TestWithParam<fattest::FatKind> {
  protected:
    void SetUp() override {
        if (!fattest::havePeerTools()) GTEST_SKIP() << "mtools or dosfstools missing";
        // Sizes that no other sum of them gives, all below 1024 bytes in
        // total, so that a file counted twice shows in the size line.
        const std::pair<const char*, int> files[] = {
            {"WINDOWS/WIN.COM", 1},
            {"WINDOWS/AB/H.DAT", 2},
            {"WINDOWS/SUB/F.DAT", 4},
            {"WINDOWS/SUB/DEEP/G.DAT", 8},
            {"WINDOWS/TEMP/J.TMP", 16},
            {"WINDOWS/LOOP/L.DAT", 32},
            {"WINDOWS/SUB/SELF/S.DAT", 64},
            {"WINDOWS/SUB/UP/U.DAT", 128},
            {"WINDOWS/SUB/DEEP/BACK/B.DAT", 256},
            {"WINDOWS/TEMP/AGAIN/A.TMP", 300},
            {"WINDOWS/SUB/TOP/T.DAT", 100},
        };
        for (const auto& [path, size] : files)
            hostTree.write(std::string("C/") + path, std::string(size, 'x'));
        image = fattest::makeVolume(scratch.path("c.img"), GetParam());
        fattest::shellOutput("mcopy -s " + image.mtools() + " '" + hostTree.path("C") + "'/* ::/");
        pristine = fattest::readHostFile(image.file);
    }

    // Applies the damage to a fresh copy of the image.
    void damage(const Cycle& c) {
        std::string bytes = pristine;
        size_t from = entryOffset(bytes, c.from);
        uint32_t target = 0;
        if (*c.to != '\0') {
            target = firstClusterAt(bytes, entryOffset(bytes, c.to));
        } else if (GetParam().bits == 32) {
            target = static_cast<uint8_t>(bytes[44]) | static_cast<uint8_t>(bytes[45]) << 8;
        }
        setFirstCluster(bytes, from, target);
        fattest::writeHostFile(image.file, bytes);
    }

    SessionResult run(const std::string& input) {
        testsupport::SessionSetup setup;
        setup.drives = {{'C', image.file}};
        setup.workDir = work.root();
        setup.input = input;
        return testsupport::runSession(setup);
    }

    TempTree hostTree, scratch, work;
    fattest::VolumeAt image;
    std::string pristine;
};

// The folder a damaged entry names is one the walk lists anyway (or, for the
// root of FAT12/16, none): the files that were in the lost folder drop out,
// and nothing else is counted more than once.
TEST_P(WalkCycles, EveryWalkEndsAndCountsEachFolderOnce) {
    struct Expected {
        int size;  // the size walk's total
        int junk;  // the junk count
    };
    const int all = 911, junk = 16 + 300;
    const Expected expected[] = {
        {all - 64, junk},  {all - 128, junk},       {all - 256, junk},
        {all - 32, junk},  {all - 300, junk - 300}, {all - 300, 16 + 4 + 8 + 64 + 128 + 256 + 100},
        {all - 100, junk},
    };
    for (size_t i = 0; i < std::size(kCycles); ++i) {
        const Cycle& c = kCycles[i];
        SCOPED_TRACE(c.label);
        damage(c);
        work.write("torvenil.os", "");  // stale: the start-up searches C:
        SessionResult r = run("size\rwash\rremove/junk\rrescan\rexit\r");
        ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 2000);
        EXPECT_EQ(work.read("torvenil.os"), "C:\\WINDOWS\\\r\n");
        std::string sizeLine = " System size " + std::to_string(expected[i].size) + "bytes";
        EXPECT_EQ(testsupport::countShown(r, sizeLine), 2) << r.output.substr(0, 2000);
        EXPECT_TRUE(testsupport::shows(r, " Found " + std::to_string(expected[i].junk) +
                                              " junk bytes!, you can remove them by remove/junk"))
            << r.output.substr(0, 2000);
        EXPECT_TRUE(testsupport::shows(r, " Removed junk data completly"));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WalkCycles, ::testing::ValuesIn(fattest::kFatKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace discovery
