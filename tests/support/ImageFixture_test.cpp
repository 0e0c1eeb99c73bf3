// The image fixture itself: the sample tree it builds is one the peers
// read back as it was meant.
#include "tests/support/ImageFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fattest {
namespace {

TEST(ImageFixtures, BuildsTheSampleTreeThatMtoolsAndFsckAgreeOn) {
    if (!havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
    std::string dir = shellOutput("mktemp -d");
    dir.erase(dir.find_last_not_of("\n") + 1);
    for (const FatKind& kind : kFatKinds) {
        VolumeAt v = makeVolume(dir + "/v.img", kind);
        fillWindowsTree(v, dir);
        EXPECT_TRUE(fsck(v, dir).clean()) << kind.name << fsck(v, dir).output;
        std::vector<std::string> media = mdirShortNames(v, "::/WINDOWS/MEDIA");
        std::vector<std::string> want = {".", "..", "TADA.WAV", "THEMIC~1.WAV", "CHIMES.WAV"};
        EXPECT_EQ(media, want) << kind.name;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fattest
