#include "inspect/Listing.h"

#include <gtest/gtest.h>

namespace inspect {
namespace {

TEST(FolderTotalText, ScalesAtTheBoundaries) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, " 0bytes"},
        {1024, " 1024bytes"},
        {1025, " 1k"},
        {1536, " 2k"},  // an exact half goes to the even neighbour
        {2560, " 2k"},
        {1048576, " 1024k"},
        {1048577, " 1M"},
        {1073741824, " 1024M"},
        {1073741825, " 1G"},
        {int64_t{5} * 1073741824, " 5G"},  // beyond 32 bits
    };
    for (auto [total, text] : cases) EXPECT_EQ(folderTotalText(total), text) << total;
}

}  // namespace
}  // namespace inspect
