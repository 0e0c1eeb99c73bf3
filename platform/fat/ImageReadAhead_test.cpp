// The image file's read-ahead window: forward reads served from it give the
// file's bytes, writes made since are seen, and reads past the end still fail.
#include <gtest/gtest.h>

#include <string>

#include "platform/Files.h"
#include "platform/fat/ImageFile.h"
#include "platform/fat/ImageFixtures.h"
#include "tests/TempTree.h"

namespace fattest {
namespace {

using platform::fat::Disk;
using platform::fat::ImageFile;

// Checks forward reads on an image file against a copy of its bytes held in memory. Each test
// starts with a newly written pattern file, opened once, so the reads within a test share one
// ImageFile and whatever window earlier calls left in it. Writes go through the same object and
// are mirrored in the copy, which stays the reference for content and length.
constexpr size_t kWindow = ImageFile::kReadAheadBytes;

class ImageReadAhead : public ::testing::Test {
  protected:
    void SetUp() override {
        // Three windows and 1000 bytes over, so the file does not end on a window boundary and a
        // read of two windows still fits.
        bytes = patternBytes(3 * kWindow + 1000, 7);
        writeHostFile(tree.path("disk.img"), bytes);
        std::string problem;
        file = ImageFile::open(tree.path("disk.img"), false, problem);
        // A fatal failure here keeps the test body from running with a null file.
        ASSERT_TRUE(file) << problem;
    }

    std::string readForward(uint64_t at, size_t count, int& error) {
        std::string out(count, '\0');
        error = file->readForward(at, out.data(), count);
        return out;
    }

    testsupport::TempTree tree;
    std::string bytes;
    std::shared_ptr<ImageFile> file;
};

TEST_F(ImageReadAhead, ForwardReadsGiveTheFileBytesWhereverTheyFall) {
    const struct {
        uint64_t at;
        size_t count;
    } reads[] = {
        {0, 512},
        {512, 1024},
        {kWindow - 100, 100},
        {kWindow - 100, 200},  // across its end
        {100, 50},
        {kWindow + 5, 2 * kWindow},  // larger than it
        {bytes.size() - 300, 300},
        {bytes.size(), 0},  // the file's end
    };
    for (const auto& r : reads) {
        int error = -1;
        EXPECT_EQ(readForward(r.at, r.count, error), bytes.substr(r.at, r.count)) << r.at;
        EXPECT_EQ(error, 0) << r.at;
    }
}

TEST_F(ImageReadAhead, AViewShowsTheBytesInPlaceAndNeverMoreThanTheWindow) {
    const uint8_t* view = nullptr;
    // The last view runs from 10 bytes before kWindow to 4086 past it, yet must be contiguous.
    for (uint64_t at : {uint64_t{0}, uint64_t{300}, uint64_t{kWindow - 10}}) {
        ASSERT_EQ(file->viewForward(at, 4096, view), 0) << at;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), 4096), bytes.substr(at, 4096));
    }
    // The file has these bytes; the count alone, one over the window, makes this fail.
    EXPECT_EQ(file->viewForward(0, kWindow + 1, view), platform::kErrDiskRead);
    EXPECT_EQ(file->viewForward(bytes.size() - 1, 2, view), platform::kErrDiskRead);
}

TEST_F(ImageReadAhead, AWriteIsSeenByTheNextForwardRead) {
    int error = -1;
    readForward(1000, 512, error);  // fills the window
    ASSERT_EQ(error, 0);
    const std::string changed(300, 'Z');
    // Bytes 1200 to 1499 lie inside the 1000 to 1511 just read, so a stale window would show.
    ASSERT_EQ(file->write(1200, changed.data(), changed.size()), 0);
    bytes.replace(1200, changed.size(), changed);
    EXPECT_EQ(readForward(1000, 1024, error), bytes.substr(1000, 1024));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(readHostFile(tree.path("disk.img")), bytes);
}

TEST_F(ImageReadAhead, ReadsPastTheEndFailInTheFileAndInTheVolume) {
    int error = 0;
    readForward(bytes.size() - 10, 20, error);
    EXPECT_EQ(error, platform::kErrDiskRead);
    readForward(bytes.size() + 1, 1, error);
    EXPECT_EQ(error, platform::kErrDiskRead);
    // A volume's window ends before the file does: its reads stop there.
    Disk disk(file, 4096, 8192, false);
    std::string out(512, '\0');
    EXPECT_EQ(disk.readForward(0, out.data(), out.size()), 0);
    EXPECT_EQ(out, bytes.substr(4096, 512));
    // 8000 + 512 = 8512 passes the volume's 8192 bytes, though the file goes on.
    EXPECT_EQ(disk.readForward(8000, out.data(), out.size()), platform::kErrDiskRead);
}

}  // namespace
}  // namespace fattest
