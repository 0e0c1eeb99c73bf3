// The disk of an image file, raw or served: reads give the file's bytes
// wherever they fall, writes made since are seen, and reads past the end
// still fail, in the file and in a volume's window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files/Files.h"
#include "platform/image/Disk.h"
#include "platform/image/ImageFile.h"
#include "platform/image/VolumeWindow.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace fattest {
namespace {

using platform::image::Disk;
using platform::image::ImageFile;
using platform::image::VolumeWindow;

// What a served disk reads ahead at a miss, and what a directory read asks at once.
constexpr size_t kWindow = size_t{64} * 1024;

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
        error = file->disk()->read(at, out.data(), count);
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

TEST_F(ImageReadAhead, ReadsOfAWindowOrMoreGiveTheBytesAndStopAtTheEnd) {
    int error = -1;
    for (uint64_t at : {uint64_t{0}, uint64_t{300}, uint64_t{kWindow - 10}}) {
        EXPECT_EQ(readForward(at, 4096, error), bytes.substr(at, 4096)) << at;
        EXPECT_EQ(error, 0) << at;
    }
    EXPECT_EQ(readForward(0, kWindow + 1, error), bytes.substr(0, kWindow + 1));
    EXPECT_EQ(error, 0);
    readForward(bytes.size() - 1, 2, error);
    EXPECT_EQ(error, platform::kErrDiskRead);
}

TEST_F(ImageReadAhead, AWriteIsSeenByTheNextForwardRead) {
    int error = -1;
    readForward(1000, 512, error);  // fills the window
    ASSERT_EQ(error, 0);
    const std::string changed(300, 'Z');
    ASSERT_EQ(file->disk()->write(1200, changed.data(), changed.size()), 0);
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
    VolumeWindow disk(file, 4096, 8192, false);
    std::string out(512, '\0');
    EXPECT_EQ(disk.read(0, out.data(), out.size()), 0);
    EXPECT_EQ(out, bytes.substr(4096, 512));
    EXPECT_EQ(disk.read(8000, out.data(), out.size()), platform::kErrDiskRead);
}

// A raw disk of several megabytes: reads forward and back, across megabyte
// edges, give the file's bytes and the program's own writes, and the end of
// the file is still the end.
TEST(RawImageDisk, ReadsAcrossMegabytesShowTheFileAndItsWrites) {
    testsupport::TempTree tree;
    std::string bytes = patternBytes((5 << 20) + 777, 11);
    writeHostFile(tree.path("disk.img"), bytes);
    std::string problem;
    auto file = ImageFile::open(tree.path("disk.img"), false, problem);
    ASSERT_TRUE(file) << problem;
    Disk& disk = *file->disk();
    auto view = [&](uint64_t at, size_t count) {
        std::string out(count, '\0');
        EXPECT_EQ(disk.read(at, out.data(), count), 0) << at;
        return out;
    };
    const uint64_t mb = 1 << 20;
    const uint64_t places[] = {0, mb - 100, 3 * mb + 5, mb - 4000, 4 * mb, bytes.size() - 4096};
    for (uint64_t at : places) EXPECT_EQ(view(at, 4096), bytes.substr(at, 4096)) << at;
    for (uint64_t at : places) {
        const std::string changed(300, static_cast<char>('a' + at % 26));
        ASSERT_EQ(disk.write(at + 50, changed.data(), changed.size()), 0);
        bytes.replace(at + 50, changed.size(), changed);
        EXPECT_EQ(view(at, 4096), bytes.substr(at, 4096)) << at;
        std::string out(kWindow, '\0');
        ASSERT_EQ(disk.read(at + 10, out.data(), 1000), 0);
        EXPECT_EQ(out.substr(0, 1000), bytes.substr(at + 10, 1000)) << at;
    }
    std::string out(4096, '\0');
    EXPECT_EQ(disk.read(bytes.size() - 100, out.data(), 101), platform::kErrDiskRead);
    EXPECT_EQ(disk.read(bytes.size() + 4096, out.data(), 1), platform::kErrDiskRead);
    ASSERT_EQ(disk.barrier(), 0);
    file.reset();
    EXPECT_TRUE(readHostFile(tree.path("disk.img")) == bytes);
}

// Another program may shorten the image in spite of the locks: the bytes it
// cut off are a read error, not a fault that ends the program.
TEST(RawImageDisk, BytesCutOffByAnotherProgramAreAReadError) {
    testsupport::TempTree tree;
    const std::string bytes = patternBytes(4 << 20, 5);
    writeHostFile(tree.path("disk.img"), bytes);
    std::string problem;
    auto file = ImageFile::open(tree.path("disk.img"), true, problem);
    ASSERT_TRUE(file) << problem;
    std::string out(512, '\0');
    ASSERT_EQ(file->disk()->read(100, out.data(), out.size()), 0);
    ASSERT_EQ(::truncate(tree.path("disk.img").c_str(), 1 << 20), 0);
    EXPECT_EQ(file->disk()->read((2 << 20) + 100, out.data(), out.size()), platform::kErrDiskRead);
    EXPECT_EQ(file->disk()->read((3 << 20) + 7, out.data(), out.size()), platform::kErrDiskRead);
}

// A disk fetches the ranges noted ahead in one batch, raw or served; what
// the batch holds must stay what the image holds, through writes made
// before and after.
class ImageBatch : public ::testing::TestWithParam<const char*> {
  protected:
    // Writes bytes as a raw disk and opens it in the format under test.
    std::shared_ptr<ImageFile> openAs(const std::string& bytes) {
        writeHostFile(tree_.path("disk.img"), bytes);
        if (format_ != "raw") {
            name_ = "disk." + format_;
            shellOutput("qemu-img convert -O " + format_ + " '" + tree_.path("disk.img") + "' '" +
                        tree_.path(name_) + "'");
        }
        std::string problem;
        auto file = ImageFile::open(tree_.path(name_), false, problem);
        EXPECT_TRUE(file) << problem;
        return file;
    }
    // The disk's bytes as the peer reads them, once the file is closed.
    std::string bytesNow() {
        if (format_ == "raw") return readHostFile(tree_.path("disk.img"));
        shellOutput("qemu-img convert -O raw '" + tree_.path(name_) + "' '" +
                    tree_.path("back.img") + "'");
        return readHostFile(tree_.path("back.img"));
    }

  private:
    testsupport::TempTree tree_;
    const std::string format_ = GetParam();
    std::string name_ = "disk.img";
};

TEST_P(ImageBatch, NotedRangesReadAsTheImageHoldsThemAcrossWrites) {
    if (!havePeerTools()) GTEST_SKIP() << "qemu-utils missing";
    std::string bytes = patternBytes(2 << 20, 9);
    auto file = openAs(bytes);
    ASSERT_TRUE(file);
    Disk& disk = *file->disk();
    auto readAt = [&](uint64_t at, size_t count) {
        std::string out(count, '\0');
        EXPECT_EQ(disk.read(at, out.data(), count), 0) << at;
        return out;
    };
    auto change = [&](uint64_t at, size_t count, char fill) {
        const std::string changed(count, fill);
        ASSERT_EQ(disk.write(at, changed.data(), count), 0);
        bytes.replace(at, count, changed);
    };
    // Ranges far apart and close together, one beyond the end (ignored).
    const uint64_t noted[][2] = {{4096, 1024}, {6144, 512}, {900000, 2048}, {1 << 20, 70000}};
    for (const auto& r : noted) disk.willRead(r[0], r[1]);
    disk.willRead(bytes.size() - 10, 20);
    // A write not yet sent when the batch would be fetched.
    change(6144 + 100, 50, 'A');
    EXPECT_EQ(readAt(4096, 1024), bytes.substr(4096, 1024));
    EXPECT_EQ(readAt(6144, 512), bytes.substr(6144, 512));
    for (const auto& r : noted) disk.willRead(r[0], r[1]);
    EXPECT_EQ(readAt(900000, 2048), bytes.substr(900000, 2048));  // the batch is fetched here
    change(900000 + 2000, 100, 'B');                              // across its end
    change(1 << 20, 10, 'C');
    for (const auto& r : noted) {
        EXPECT_EQ(readAt(r[0], r[1]), bytes.substr(r[0], r[1])) << r[0];
        EXPECT_EQ(readAt(r[0], 512), bytes.substr(r[0], 512)) << r[0];
    }
    ASSERT_EQ(disk.barrier(), 0);
    file.reset();
    EXPECT_TRUE(bytesNow() == bytes);
}

// More ranges noted than one batch takes: the rest come with later
// batches, and a second pass over them (a served disk keeps earlier
// batches) still reads what the image holds after writes into both the
// batch being read and the ones before it.
TEST_P(ImageBatch, RangesBeyondOneBatchReadAsTheImageHoldsThemInEveryPass) {
    if (!havePeerTools()) GTEST_SKIP() << "qemu-utils missing";
    std::string bytes = patternBytes(4 << 20, 13);
    auto file = openAs(bytes);
    ASSERT_TRUE(file);
    Disk& disk = *file->disk();
    // 300 clusters of 4 KiB, 12 KiB apart (joined in pairs and threes
    // across the gaps), in an order that is not the disk's.
    std::vector<uint64_t> at;
    for (uint64_t i = 0; i < 300; ++i) at.push_back(((i * 7) % 300) * 12288 + 512);
    for (uint64_t a : at) disk.willRead(a, 4096);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < at.size(); ++i) {
            std::string out(4096, '\0');
            ASSERT_EQ(disk.read(at[i], out.data(), out.size()), 0) << at[i];
            ASSERT_TRUE(out == bytes.substr(at[i], 4096)) << "pass " << pass << " at " << at[i];
            if (i % 37 == 0) {
                // One range just read, one far behind, and ranges not yet
                // read at several distances: in the batch being read, in
                // the next one (which may be on its way), in later ones.
                std::vector<uint64_t> targets{at[i] + 100, at[i / 2] + 4000};
                for (size_t k : {1, 40, 70, 100, 150}) targets.push_back(at[(i + k) % at.size()]);
                for (uint64_t w : targets) {
                    const std::string changed(200, static_cast<char>('a' + i % 26));
                    ASSERT_EQ(disk.write(w, changed.data(), changed.size()), 0);
                    bytes.replace(w, changed.size(), changed);
                }
                ASSERT_EQ(disk.barrier(), 0);
            }
        }
    }
    file.reset();
    EXPECT_TRUE(bytesNow() == bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageBatch, ::testing::Values("raw", "qcow2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace fattest
