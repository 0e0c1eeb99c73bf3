// The image file's read-ahead window (a mapped part of a raw disk): forward
// reads served from it give the file's bytes, writes made since are seen, and
// reads past the end still fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/Files.h"
#include "platform/fat/ImageFixtures.h"
#include "platform/image/ImageFile.h"
#include "tests/TempTree.h"

namespace fattest {
namespace {

using platform::image::Disk;
using platform::image::ImageFile;

constexpr size_t kWindow = ImageFile::kReadAheadBytes;

class ImageReadAhead : public ::testing::Test {
  protected:
    void SetUp() override {
        bytes = patternBytes(3 * kWindow + 1000, 7);
        writeHostFile(tree.path("disk.img"), bytes);
        std::string problem;
        file = ImageFile::open(tree.path("disk.img"), false, problem);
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
    for (uint64_t at : {uint64_t{0}, uint64_t{300}, uint64_t{kWindow - 10}}) {
        ASSERT_EQ(file->viewForward(at, 4096, view), 0) << at;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), 4096), bytes.substr(at, 4096));
    }
    EXPECT_EQ(file->viewForward(0, kWindow + 1, view), platform::kErrDiskRead);
    EXPECT_EQ(file->viewForward(bytes.size() - 1, 2, view), platform::kErrDiskRead);
}

TEST_F(ImageReadAhead, AWriteIsSeenByTheNextForwardRead) {
    int error = -1;
    readForward(1000, 512, error);  // fills the window
    ASSERT_EQ(error, 0);
    const std::string changed(300, 'Z');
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
    EXPECT_EQ(disk.readForward(8000, out.data(), out.size()), platform::kErrDiskRead);
}

// A raw disk larger than what is mapped at once: reads forward and back,
// across the mapped part's edges, give the file's bytes and the program's
// own writes, and the end of the file is still the end.
TEST(RawImageMap, ViewsAcrossMappedPartsShowTheFileAndItsWrites) {
    testsupport::TempTree tree;
    std::string bytes = patternBytes((5 << 20) + 777, 11);
    writeHostFile(tree.path("disk.img"), bytes);
    std::string problem;
    auto file = ImageFile::open(tree.path("disk.img"), false, problem);
    ASSERT_TRUE(file) << problem;
    auto view = [&](uint64_t at, size_t count) {
        const uint8_t* v = nullptr;
        EXPECT_EQ(file->viewForward(at, count, v), 0) << at;
        return v == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(v), count);
    };
    const uint64_t mb = 1 << 20;
    const uint64_t places[] = {0, mb - 100, 3 * mb + 5, mb - 4000, 4 * mb, bytes.size() - 4096};
    for (uint64_t at : places) EXPECT_EQ(view(at, 4096), bytes.substr(at, 4096)) << at;
    for (uint64_t at : places) {
        const std::string changed(300, static_cast<char>('a' + at % 26));
        ASSERT_EQ(file->write(at + 50, changed.data(), changed.size()), 0);
        bytes.replace(at + 50, changed.size(), changed);
        EXPECT_EQ(view(at, 4096), bytes.substr(at, 4096)) << at;
        std::string out(kWindow, '\0');
        ASSERT_EQ(file->readForward(at + 10, out.data(), 1000), 0);
        EXPECT_EQ(out.substr(0, 1000), bytes.substr(at + 10, 1000)) << at;
    }
    const uint8_t* v = nullptr;
    EXPECT_EQ(file->viewForward(bytes.size() - 100, 101, v), platform::kErrDiskRead);
    EXPECT_EQ(file->viewForward(bytes.size() + 4096, 1, v), platform::kErrDiskRead);
    ASSERT_EQ(file->barrier(), 0);
    file.reset();
    EXPECT_TRUE(readHostFile(tree.path("disk.img")) == bytes);
}

// Another program may shorten the image in spite of the locks: the bytes it
// cut off are a read error, not a fault that ends the program.
TEST(RawImageMap, BytesCutOffByAnotherProgramAreAReadError) {
    testsupport::TempTree tree;
    const std::string bytes = patternBytes(4 << 20, 5);
    writeHostFile(tree.path("disk.img"), bytes);
    std::string problem;
    auto file = ImageFile::open(tree.path("disk.img"), true, problem);
    ASSERT_TRUE(file) << problem;
    const uint8_t* v = nullptr;
    ASSERT_EQ(file->viewForward(100, 512, v), 0);
    ASSERT_EQ(::truncate(tree.path("disk.img").c_str(), 1 << 20), 0);
    EXPECT_EQ(file->viewForward((2 << 20) + 100, 512, v), platform::kErrDiskRead);
    std::string out(512, '\0');
    EXPECT_EQ(file->readForward((3 << 20) + 7, out.data(), out.size()), platform::kErrDiskRead);
}

// A served image fetches the ranges noted ahead in one batch; what it holds
// must stay what the image holds, through writes made before and after.
TEST(ServedImageBatch, NotedRangesReadAsTheImageHoldsThemAcrossWrites) {
    if (!havePeerTools()) GTEST_SKIP() << "qemu-utils missing";
    testsupport::TempTree tree;
    std::string bytes = patternBytes(2 << 20, 9);
    writeHostFile(tree.path("disk.img"), bytes);
    shellOutput("qemu-img convert -O qcow2 '" + tree.path("disk.img") + "' '" +
                tree.path("disk.qcow2") + "'");
    std::string problem;
    auto file = ImageFile::open(tree.path("disk.qcow2"), false, problem);
    ASSERT_TRUE(file) << problem;
    auto readAt = [&](uint64_t at, size_t count) {
        std::string out(count, '\0');
        EXPECT_EQ(file->readForward(at, out.data(), count), 0) << at;
        return out;
    };
    auto change = [&](uint64_t at, size_t count, char fill) {
        const std::string changed(count, fill);
        ASSERT_EQ(file->write(at, changed.data(), count), 0);
        bytes.replace(at, count, changed);
    };
    // Ranges far apart and close together, one beyond the end (ignored).
    const uint64_t noted[][2] = {{4096, 1024}, {6144, 512}, {900000, 2048}, {1 << 20, 70000}};
    for (const auto& r : noted) file->readAheadLater(r[0], r[1]);
    file->readAheadLater(bytes.size() - 10, 20);
    // A write not yet sent when the batch would be fetched.
    change(6144 + 100, 50, 'A');
    EXPECT_EQ(readAt(4096, 1024), bytes.substr(4096, 1024));
    EXPECT_EQ(readAt(6144, 512), bytes.substr(6144, 512));
    for (const auto& r : noted) file->readAheadLater(r[0], r[1]);
    EXPECT_EQ(readAt(900000, 2048), bytes.substr(900000, 2048));  // the batch is fetched here
    change(900000 + 2000, 100, 'B');                              // across its end
    change(1 << 20, 10, 'C');
    for (const auto& r : noted) {
        EXPECT_EQ(readAt(r[0], r[1]), bytes.substr(r[0], r[1])) << r[0];
        const uint8_t* view = nullptr;
        ASSERT_EQ(file->viewForward(r[0], 512, view), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), 512), bytes.substr(r[0], 512));
    }
    ASSERT_EQ(file->barrier(), 0);
    file.reset();
    shellOutput("qemu-img convert -O raw '" + tree.path("disk.qcow2") + "' '" +
                tree.path("back.img") + "'");
    EXPECT_TRUE(readHostFile(tree.path("back.img")) == bytes);
}

}  // namespace
}  // namespace fattest
