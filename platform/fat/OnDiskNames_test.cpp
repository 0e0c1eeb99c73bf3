// The pure pieces: how 8.3 names and time stamps are packed into directory
// entries.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/fat/DirEntry.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace platform::fat {
namespace {

TEST(DirEntry, PacksValidShortNamesAndRefusesTheRest) {
    const struct {
        const char* name;
        const char* packed;  // nullptr: refused
    } cases[] = {
        {"ding.wav", "DING    WAV"},
        {"README", "README     "},
        {"A.B", "A       B  "},
        {"12345678.123", "12345678123"},
        {"~DF12AB.TMP", "~DF12AB TMP"},
        {"$#&!'().{}~", "$#&!'() {}~"},
        {"\x82"
         "cole.wav",
         "\x90"
         "COLE   WAV"},  // DOS upper case: e acute stored as its capital
        {"TOOLONGNAME.TXT", nullptr},
        {"A.TEXT", nullptr},
        {"A*.TXT", nullptr},
        {"A?.TXT", nullptr},
        {"TWO.DOT.S", nullptr},
        {"WITH SPACE", nullptr},
        {".HIDDEN", nullptr},
        {"NAME.", nullptr},
        {"", nullptr},
        {"A+B", nullptr},
        {"A[1].HTM", nullptr},
    };
    for (const auto& c : cases) {
        uint8_t packed[11];
        bool ok = packName(c.name, packed);
        EXPECT_EQ(ok, c.packed != nullptr) << c.name;
        if (ok && c.packed) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(packed), 11), c.packed);
        }
    }
}

TEST(DirEntry, ShowsStoredNamesAsTheSearchDoes) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"DING    WAV", "DING.WAV"},
        {"README     ", "README"},
        {".          ", "."},
        {"..         ", ".."},
        {"index   htm", "INDEX.HTM"},
        {"TORVENIL   ", "TORVENIL"},
        {"MY DISK LAB", "MY DISK.LAB"},
        // Code page 437 small letters show as their capitals, as the search
        // compares names (e acute 0x82 as 0x90); letters without a capital stay.
        {"\x82"
         "cole   wav",
         "\x90"
         "COLE.WAV"},
        {"NA\x8BVE   WAV", "NA\x8BVE.WAV"},
        {"\x05"
         "BC     TXT",
         "\xE5"
         "BC.TXT"},
    };
    for (const auto& c : cases) {
        uint8_t e[32] = {};
        std::memcpy(e, c.stored, 11);
        EXPECT_EQ(entryName(e), c.shown) << c.stored;
    }
    uint8_t packed[11];
    ASSERT_TRUE(
        packName("\xE5"
                 "BC.TXT",
                 packed));
    EXPECT_EQ(packed[0], 0x05);  // a real 0xE5 is stored as 0x05, never as "deleted"
}

TEST(DirEntry, StampsPackDateAndTimeAsDos) {
    EXPECT_EQ(dosStamp({1998, 6, 25, 4}, {20, 1, 58, 0}), 0x24D9A03Du);
    EXPECT_EQ(dosStamp({1980, 1, 1, 2}, {0, 0, 1, 0}), 0x00210000u);  // odd seconds round down
    EXPECT_EQ(dosStamp({2107, 12, 31, 1}, {23, 59, 59, 99}) >> 25, 127u);
    uint8_t e[32] = {};
    uint8_t packed[11];
    ASSERT_TRUE(packName("NEW.TXT", packed));
    makeEntry(e, packed, 0x20, 0x24D9A03D, 150);
    EXPECT_EQ(writeStamp(e), 0x24D9A03Du);
    // Where the published entry layout keeps them: attributes at 11, the
    // creation tenths at 13, the write time and date at 22 and 24.
    EXPECT_EQ(e[11], 0x20);
    EXPECT_EQ(e[13], 150);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(e + 22), 4), "\x3D\xA0\xD9\x24");
    setFirstCluster(e, 0x0012ABCD, FatType::fat32);
    EXPECT_EQ(firstCluster(e, FatType::fat32), 0x0012ABCDu);
    EXPECT_EQ(firstCluster(e, FatType::fat16), 0xABCDu);  // FAT16 has no high word
}

// The checksum long-name entries carry, against the entries mcopy wrote:
// every long-name entry of the volume holds the checksum of the short entry
// that follows its run.
TEST(DirEntry, ShortNameChecksumsAreThoseMcopyWrites) {
    if (!fattest::havePeerTools()) GTEST_SKIP() << "mtools or dosfstools missing";
    testsupport::TempTree tree;
    fattest::VolumeAt v = fattest::makeVolume(tree.path("disk.img"), fattest::kFatKinds[1]);
    fattest::fillWindowsTree(v, tree.root());
    const std::string bytes = fattest::readHostFile(v.file);
    int checked = 0;
    for (size_t at = 0; at + 64 <= bytes.size(); at += 32) {
        const auto* e = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        // The last entry of a long name's run (ordinal 1, attributes 0x0F),
        // followed by its short entry.
        if (e[11] != 0x0F || (e[0] & 0x1F) != 1 || e[0] == 0xE5) continue;
        EXPECT_EQ(shortNameChecksum(e + 32), e[13])
            << std::string(reinterpret_cast<const char*>(e + 32), 11);
        ++checked;
    }
    EXPECT_GE(checked, 3);  // the sound, the cache entry and its folder
}

}  // namespace
}  // namespace platform::fat
