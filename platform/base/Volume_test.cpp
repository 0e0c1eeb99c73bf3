// The compact fields of a listing entry: they must behave as the strings
// they stand for when entries are copied, moved, compared and sorted.
#include "platform/base/Volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(VolumeEntryFields, ALongNameIsCopiedWholeAndAnEmptyOneHoldsNothing) {
    VolumeEntry a;
    a.name = "PROGRA~1.TXT";
    a.longName = std::string("Program Files Long Name 0001.txt");
    VolumeEntry b = a;
    a.longName = std::string("changed");
    EXPECT_EQ(b.longName.str(), "Program Files Long Name 0001.txt");
    EXPECT_EQ(a.longName.str(), "changed");
    b = a;  // assigned over a name it held
    EXPECT_EQ(b.longName.str(), "changed");
    VolumeEntry moved = std::move(b);
    EXPECT_EQ(moved.longName.str(), "changed");
    moved.longName = std::string();
    EXPECT_TRUE(moved.longName.empty());
    EXPECT_EQ(moved.longName.str(), "");
    VolumeEntry copyOfEmpty = moved;
    EXPECT_TRUE(copyOfEmpty.longName.empty());
}

TEST(VolumeEntryFields, NamesCompareAndSortAsTheirText) {
    std::vector<VolumeEntry> entries(4);
    const char* names[] = {"WIN.INI", "..", "A", "WIN.COM"};
    for (size_t i = 0; i < entries.size(); ++i) entries[i].name = names[i];
    std::sort(entries.begin(), entries.end(),
              [](const VolumeEntry& x, const VolumeEntry& y) { return x.name < y.name; });
    std::vector<std::string> sorted;
    for (const VolumeEntry& e : entries) sorted.push_back(e.name);
    EXPECT_EQ(sorted, (std::vector<std::string>{"..", "A", "WIN.COM", "WIN.INI"}));
    EXPECT_EQ(entries[2].name, "WIN.COM");
    EXPECT_EQ(entries[2].name, std::string("WIN.COM"));
    EXPECT_NE(entries[2].name, "WIN.CO");
    EXPECT_EQ(entries[0].name.size(), 2u);
    EXPECT_TRUE(EntryName().empty());
    // Twelve characters fit; a text no 8.3 name can be is refused, not cut.
    EXPECT_EQ(EntryName("ABCDEFGH.IJK").view(), "ABCDEFGH.IJK");
    EXPECT_THROW(EntryName("Program Files Long Name.txt"), std::length_error);
}

}  // namespace
}  // namespace platform
