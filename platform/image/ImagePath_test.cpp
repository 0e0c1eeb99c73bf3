// How a drive's PATH splits into the image file and its suffixes.
#include "platform/image/ImagePath.h"

#include <gtest/gtest.h>

namespace platform::image {
namespace {

TEST(ImagePath, PeelsPartitionAndReadOnlySuffixesInEitherOrder) {
    const struct {
        const char* given;
        const char* file;
        int partition;
        bool readOnly;
    } cases[] = {
        {"disk.img", "disk.img", 0, false},
        {"disk.img:ro", "disk.img", 0, true},
        {"disk.img:p2", "disk.img", 2, false},
        {"disk.img:p5:ro", "disk.img", 5, true},
        {"disk.img:RO:P12", "disk.img", 12, true},
        {"disk.img:ro:ro", "disk.img:ro", 0, true},  // each suffix once
        {"disk.img:p0", "disk.img:p0", 0, false},    // no partition 0
        {"disk.img:pX", "disk.img:pX", 0, false},
        {"disk.img:p1234", "disk.img:p1234", 0, false},
        {":ro", ":ro", 0, false},  // nothing left for a file
        {"/vm/a:b/disk.img", "/vm/a:b/disk.img", 0, false},
    };
    for (const auto& c : cases) {
        ImagePath p = splitImageSuffixes(c.given);
        EXPECT_EQ(p.file, c.file) << c.given;
        EXPECT_EQ(p.partition, c.partition) << c.given;
        EXPECT_EQ(p.readOnly, c.readOnly) << c.given;
    }
}

}  // namespace
}  // namespace platform::image
