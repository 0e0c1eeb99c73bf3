#include "inspect/Overview.h"

#include <gtest/gtest.h>

namespace inspect {
namespace {

TEST(FolderOverviewLine, LayoutsAndNumbers) {
    struct Case {
        const char* keyword;
        int64_t count;
        int64_t total;
        const char* line;
    };
    const Case cases[] = {
        {"commands", 17, 900, " Prompt Commands found: 17 items, 900bytes (dir/commands to list)"},
        {"commands", 1, 40, " Prompt Command found: 1 item, 40bytes (dir/commands to list)"},
        {"commands", 0, 0, " Prompt Commands not found!"},
        {"cookies", 3, 600, " Cookies found: 3, 600bytes items (dir/cookies to list)"},
        {"cookies", 1, 7, " Cookies found: 1, 7bytes item (dir/cookies to list)"},
        {"cursors", 1, 326, " Cursors found: 1, 326bytes item (dir/cursors to list)"},
        {"cursors", 0, 0, " Cursors not found!"},
        {"media", 1, 900, " System Medium found: 1 item, 900bytes (dir/media to list)"},
        {"media", 2, 5000000000, " System Media found: 2 items, 5000000000bytes (dir/media to list)"},
        {"media", 0, 0, " System Media not found!"},
        {"sendto", 1, 300, " Send To Location found: 1 item, 300bytes (dir/sendto to list)"},
        {"history", 4, 10, " History Record found: 4 items, 10bytes (dir/history to list)"},
        {"inf", 1, 10, " Install Info found: 1 item, 10bytes (dir/inf to list)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folderOverviewLine(*findFolder(c.keyword), c.count, c.total), c.line)
            << c.keyword << " " << c.count;
    }
}

}  // namespace
}  // namespace inspect
