#include "discovery/SystemSize.h"

#include <gtest/gtest.h>

#include "discovery/Junk.h"
#include "discovery/SystemList.h"
#include "discovery/TreeWalk.h"

namespace discovery {
namespace {

TEST(FormatSystemSize, UnitBoundariesAndHalvesToEven) {
    struct Case {
        int64_t total;
        const char* shown;
    };
    const Case cases[] = {
        {0, "0bytes"},
        {1023, "1023bytes"},
        {1024, "1k"},
        {1536, "2k"},            // 1.5 goes to the even 2
        {2560, "2k"},            // 2.5 goes to the even 2
        {3584, "4k"},            // 3.5 goes to the even 4
        {1048064, "1024k"},      // stays in k although it rounds to 1024
        {1048575, "1024k"},
        {1048576, "1M"},
        {1073741823, "1024M"},
        {1073741824, "1G"},
        {int64_t{3} << 30, "3G"},  // beyond the signed 32-bit range
        {(int64_t{5} << 30) / 2, "2G"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatSystemSize(c.total), c.shown) << c.total;
}

TEST(JunkCountLine, NamesTheTotalInBytesOrNothing) {
    EXPECT_EQ(junkCountLine(256), " Found 256 junk bytes!, you can remove them by remove/junk");
    EXPECT_EQ(junkCountLine(70000), " Found 70000 junk bytes!, you can remove them by remove/junk");
    EXPECT_EQ(junkCountLine(int64_t{3} << 30),
              " Found 3221225472 junk bytes!, you can remove them by remove/junk");
    EXPECT_EQ(junkCountLine(0), "");
}

TEST(SpinnerText, FourStatesOfSeventeenCharacters) {
    EXPECT_STREQ(spinnerText(0), " Wait            ");
    EXPECT_STREQ(spinnerText(1), " Wait ...        ");
    EXPECT_STREQ(spinnerText(2), " Wait ... ...    ");
    EXPECT_STREQ(spinnerText(3), " Wait ... ... ...");
    for (int s = 0; s < 4; ++s) EXPECT_EQ(std::string(spinnerText(s)).size(), 17u);
}

TEST(ScanEndDrive, FirstCdromDriveBoundsTheSearch) {
    EXPECT_EQ(scanEndDriveFor('A'), 'Z');  // no extension answers drive A:
    EXPECT_EQ(scanEndDriveFor('B'), 'Z');
    EXPECT_EQ(scanEndDriveFor('C'), 'C');
    EXPECT_EQ(scanEndDriveFor('D'), 'D');
    EXPECT_EQ(scanEndDriveFor('Z'), 'Z');
}

TEST(IsSubdirectory, OnlyPlainAndHiddenDirectoriesAreFollowed) {
    struct Case {
        const char* name;
        uint8_t attr;
        bool followed;
    };
    const Case cases[] = {
        {"SYSTEM", 0x10, true},  {"HIDDEN", 0x12, true}, {"RO", 0x11, false},
        {"RH", 0x13, false},     {"SYS", 0x14, false},   {"HS", 0x16, false},
        {"ARCH", 0x30, false},   {".", 0x10, false},     {"..", 0x10, false},
        {"FILE.TXT", 0x20, false}, {"PLAIN", 0x00, false}, {"..A", 0x10, true},
    };
    for (const Case& c : cases) {
        platform::SearchEntry entry;
        entry.name = c.name;
        entry.attr = c.attr;
        EXPECT_EQ(isSubdirectory(entry), c.followed) << c.name << " " << int(c.attr);
    }
}

}  // namespace
}  // namespace discovery
