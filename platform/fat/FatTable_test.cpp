// The FAT table on a volume held in memory: entries read and written where
// their bytes are awkward (odd and even FAT12 entries, entries at the end
// and start of a sector, across the table's cache chunks), on volumes that
// mkfs.fat made, and the result read back by mtools and fsck.fat.
#include "platform/fat/FatTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/fat/BootSector.h"
#include "platform/fat/DirEntry.h"
#include "platform/fat/Directory.h"
#include "platform/image/MemoryDisk.h"
#include "platform/image/VolumeWindow.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace fattest {
namespace {

using platform::fat::Directory;
using platform::fat::FatTable;
using platform::fat::Geometry;
using platform::image::MemoryDisk;
using platform::image::VolumeWindow;

// The entry of cluster in the FAT bytes at fat, decoded as the format
// defines it: FAT12 packs two entries in three bytes, the even one in the
// low twelve bits.
uint32_t entryIn(const std::vector<uint8_t>& bytes, uint64_t fat, int bits, uint32_t cluster) {
    auto at = [&](uint64_t i) { return uint32_t{bytes[fat + i]}; };
    switch (bits) {
        case 12: {
            uint64_t i = cluster * uint64_t{3} / 2;
            uint32_t pair = at(i) | at(i + 1) << 8;
            return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
        }
        case 16:
            return at(cluster * uint64_t{2}) | at(cluster * uint64_t{2} + 1) << 8;
        default: {
            uint64_t i = cluster * uint64_t{4};
            return (at(i) | at(i + 1) << 8 | at(i + 2) << 16 | at(i + 3) << 24) & 0x0FFFFFFF;
        }
    }
}

// Clusters whose entries lie awkwardly for each kind of FAT: for FAT12 an
// even and an odd entry inside a sector, an odd one across the end of the
// first sector and an even one across the end of the fifth, each the only
// change of the sector it reaches into; for FAT16 and FAT32 the last entry
// of a sector and the first of the next, and for FAT32 also across the
// 64 KiB the table caches at a time.
std::vector<uint32_t> awkwardClusters(int bits) {
    switch (bits) {
        case 12:
            return {340, 341, 1001, 1706};
        case 16:
            return {255, 256, 511, 512, 1001};
        default:
            return {127, 128, 16383, 16384, 1001};
    }
}

class FatTableOnBytes : public ::testing::TestWithParam<FatKind> {};

TEST_P(FatTableOnBytes, AChainMovedToAwkwardEntriesIsWhatMtoolsAndFsckRead) {
    if (!havePeerTools()) GTEST_SKIP() << "mtools or dosfstools missing";
    const FatKind& kind = GetParam();
    testsupport::TempTree tree;
    VolumeAt volume = makeVolume(tree.path("v.img"), kind);
    const size_t clusterBytes = size_t{512} * kind.sectorsPerCluster;
    const std::vector<uint32_t> targets = awkwardClusters(kind.bits);
    // One cluster of its own bytes for each target.
    std::string content = patternBytes(targets.size() * clusterBytes - 100, 3);
    writeHostFile(tree.path("DATA.BIN"), content);
    shellOutput("mcopy -i '" + volume.file + "' '" + tree.path("DATA.BIN") + "' ::DATA.BIN");
    const std::string made = readHostFile(volume.file);

    auto disk = std::make_shared<MemoryDisk>(std::vector<uint8_t>(made.begin(), made.end()));
    VolumeWindow window(disk, 0, disk->size(), false);
    Geometry g;
    std::string problem;
    ASSERT_TRUE(platform::fat::readBootSector(disk->bytes().data(), disk->size(), g, problem))
        << problem;
    FatTable fat(window, g);
    Directory root;
    ASSERT_EQ(root.load(window, fat, g, 0), 0);
    const uint8_t packed[] = {'D', 'A', 'T', 'A', ' ', ' ', ' ', ' ', 'B', 'I', 'N'};
    long index = root.find(packed);
    ASSERT_GE(index, 0);
    uint8_t* entry = root.entry(static_cast<size_t>(index));
    std::vector<uint32_t> chain;
    ASSERT_EQ(fat.chain(platform::fat::firstCluster(entry, g.type), chain, 100), 0);
    ASSERT_EQ(chain.size(), targets.size());
    for (uint32_t t : targets) {
        uint32_t value = 1;
        ASSERT_EQ(fat.get(t, value), 0) << t;
        ASSERT_EQ(value, 0u) << "cluster " << t << " of a fresh volume is free";
    }
    // Every entry around the targets, to see that nothing else changes.
    std::vector<std::pair<uint32_t, uint32_t>> around;
    for (uint32_t t : targets) {
        for (uint32_t c : {t - 1, t + 1}) {
            bool moved = std::count(targets.begin(), targets.end(), c) != 0 ||
                         std::count(chain.begin(), chain.end(), c) != 0;
            uint32_t value = 0;
            if (!moved && fat.get(c, value) == 0) around.emplace_back(c, value);
        }
    }

    // The file's clusters move to the targets, its old ones are freed.
    std::vector<uint8_t> cluster(clusterBytes);
    for (size_t i = 0; i < chain.size(); ++i) {
        ASSERT_EQ(
            window.read(platform::fat::clusterOffset(g, chain[i]), cluster.data(), cluster.size()),
            0);
        ASSERT_EQ(window.write(platform::fat::clusterOffset(g, targets[i]), cluster.data(),
                               cluster.size()),
                  0);
        ASSERT_EQ(fat.set(targets[i], i + 1 < targets.size() ? targets[i + 1] : fat.endMark()), 0);
    }
    for (uint32_t old : chain) ASSERT_EQ(fat.set(old, 0), 0);
    platform::fat::setFirstCluster(entry, targets[0], g.type);
    ASSERT_EQ(root.writeEntry(static_cast<size_t>(index)), 0);  // the FAT goes first

    // The bytes on the disk, every FAT copy, as the format reads them.
    for (uint32_t copy = 0; copy < g.fatCount; ++copy) {
        uint64_t at = g.fatOffset + copy * g.fatBytes;
        for (size_t i = 0; i < targets.size(); ++i) {
            uint32_t want = i + 1 < targets.size() ? targets[i + 1] : fat.endMark();
            EXPECT_EQ(entryIn(disk->bytes(), at, kind.bits, targets[i]), want)
                << "copy " << copy << ", cluster " << targets[i];
        }
        for (uint32_t old : chain) EXPECT_EQ(entryIn(disk->bytes(), at, kind.bits, old), 0u);
        for (auto [c, value] : around)
            EXPECT_EQ(entryIn(disk->bytes(), at, kind.bits, c), value)
                << "copy " << copy << ", " << c;
    }
    // A table that caches nothing yet reads the same chain.
    FatTable fresh(window, g);
    std::vector<uint32_t> again;
    ASSERT_EQ(fresh.chain(targets[0], again, 100), 0);
    EXPECT_EQ(again, targets);

    writeHostFile(volume.file, std::string(disk->bytes().begin(), disk->bytes().end()));
    EXPECT_EQ(mtype(volume, "::/DATA.BIN"), content);
    FsckReport report = fsck(volume, tree.root());
    EXPECT_TRUE(report.clean()) << report.output;
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatTableOnBytes, ::testing::ValuesIn(kFatKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fattest
