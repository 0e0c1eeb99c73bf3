// Damaged images give DOS errors or a refusal, never a crash, a hang or a
// read outside the image: bad boot sectors, truncation, looping and broken
// chains, and seeded bit flips over the metadata (run under ASan in the
// sanitizer build; tools/fuzz-images.sh goes further with libFuzzer).
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/fat/BootSector.h"
#include "platform/fat/Bytes.h"
#include "platform/fat/DirEntry.h"
#include "platform/fat/ImageFixtures.h"
#include "platform/fat/ImageProbe.h"
#include "platform/fat/ImageVolume.h"
#include "tests/TempTree.h"

namespace fattest {
namespace {

using platform::fat::Geometry;

// Each test damages a copy of one good image, held in memory, and passes it to tryImage. The tests
// run once for each FAT kind.
class ImageDamage : public ::testing::TestWithParam<FatKind> {
  protected:
    void SetUp() override {
        if (!havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
        image = makeVolume(tree.path("disk.img"), GetParam());
        fillWindowsTree(image, tree.root());
        base = readHostFile(image.file);
        std::string problem;
        // The geometry comes from the undamaged bytes, so the offsets computed from it stay right
        // whatever a test does to its copy.
        ASSERT_TRUE(platform::fat::readBootSector(reinterpret_cast<const uint8_t*>(base.data()),
                                                  base.size(), g, problem))
            << problem;
    }

    // Opens the damaged bytes; when they open, walks everything and makes
    // one small change. Returns the refusal ("" when it opened) and the walk.
    std::string tryImage(const std::string& bytes, platform::fat::ProbeResult& walk) {
        // The whole file is written anew for each try, so the file created and the one removed
        // below do not carry over to the next.
        restoreHostFile(image.file, bytes);
        std::string problem;
        auto volume = platform::openImageVolume(image.file, problem);
        if (!volume) {
            // A refusal must say why; an empty reason would also look like success to the caller.
            EXPECT_FALSE(problem.empty());
            return problem;
        }
        platform::fat::probeVolume(*volume, walk);
        std::unique_ptr<platform::VolumeFile> file;
        // The results of these changes are not checked: on a damaged volume they may well fail.
        // What counts is that they return.
        if (volume->open({"WINDOWS", "NEW.TXT"}, platform::OpenMode::create, file) == 0) {
            size_t put = 0;
            file->write("hello", 5, put);
            file->close();
        }
        volume->remove({"WINDOWS", "WIN.INI"});
        return {};
    }

    // Byte offset of the directory entry named name (8.3, packed) in the
    // first cluster of the WINDOWS directory.
    size_t windowsEntry(const char* packed) {
        size_t root = g.type == platform::fat::FatType::fat32
                          ? platform::fat::clusterOffset(g, g.rootCluster)
                          : g.rootOffset;
        size_t windows = 0;
        // Names are compared as 11 packed bytes, padded with blanks and without a dot. The loop
        // has no limit of its own: if the name were missing, compare would throw once at passes
        // the end of base.
        for (size_t at = root;; at += 32)
            if (base.compare(at, 11, "WINDOWS    ") == 0) {
                auto* e = reinterpret_cast<const uint8_t*>(base.data() + at);
                windows = platform::fat::clusterOffset(g, platform::fat::firstCluster(e, g.type));
                break;
            }
        for (size_t at = windows;; at += 32)
            if (base.compare(at, 11, packed) == 0) return at;
    }
    void setFat(std::string& bytes, uint32_t cluster, uint32_t value) {
        // Every copy of the FAT gets the value, so the damage is the same whichever copy is read.
        for (uint32_t copy = 0; copy < g.fatCount; ++copy) {
            auto* fat = reinterpret_cast<uint8_t*>(bytes.data() + g.fatOffset + copy * g.fatBytes);
            if (g.type == platform::fat::FatType::fat32) {
                platform::fat::store32(fat + cluster * 4, value);
            } else if (g.type == platform::fat::FatType::fat16) {
                platform::fat::store16(fat + cluster * 2, static_cast<uint16_t>(value));
            } else {
                // A FAT12 entry takes one and a half bytes: cluster 4 starts at byte 6 and cluster
                // 5 at byte 7, in the middle of the pair shared with its neighbour.
                uint8_t* p = fat + cluster + cluster / 2;
                uint16_t pair = platform::fat::load16(p);
                // The four bits of the neighbouring entry are kept. Storing 0xABC over the pair
                // 0x1234 gives 0xABC4 for an odd cluster and 0x1ABC for an even one.
                pair = (cluster & 1) ? static_cast<uint16_t>((pair & 0x000F) | value << 4)
                                     : static_cast<uint16_t>((pair & 0xF000) | (value & 0xFFF));
                platform::fat::store16(p, pair);
            }
        }
    }
    uint32_t clusterOf(size_t entryAt) {
        return platform::fat::firstCluster(reinterpret_cast<const uint8_t*>(base.data() + entryAt),
                                           g.type);
    }

    testsupport::TempTree tree;
    VolumeAt image;
    // The undamaged image. Tests change copies of it, and entry offsets and clusters are looked up
    // in it.
    std::string base;
    Geometry g;
};

TEST_P(ImageDamage, BadBootSectorsAreRefusedWithTheFieldNamed) {
    // Each case breaks one field. The 3 at offset 12 is the high byte of the sector size, turning
    // 512 (0x0200) into 768 (0x0300); 3 sectors per cluster is no power of two.
    const struct {
        size_t offset;
        uint8_t value;
        const char* why;
    } cases[] = {
        {0, 0x00, "jump"},           {12, 0x03, "bytes per sector"}, {13, 3, "sectors per cluster"},
        {14, 0, "reserved sectors"}, {16, 0, "number of FATs"},
    };
    for (const auto& c : cases) {
        std::string bytes = base;
        bytes[c.offset] = static_cast<char>(c.value);
        // The reserved sector count has two bytes, so both must be cleared to make it 0.
        if (c.offset == 14) bytes[15] = 0;
        platform::fat::ProbeResult walk;
        std::string problem = tryImage(bytes, walk);
        EXPECT_NE(problem.find(c.why), std::string::npos) << problem;
    }
    // The boot sector is intact here, but half of the volume it describes is cut off.
    platform::fat::ProbeResult walk;
    EXPECT_NE(tryImage(base.substr(0, base.size() / 2), walk).find("image holds"),
              std::string::npos);
}

TEST_P(ImageDamage, BrokenChainsGiveReadErrors) {
    size_t media = windowsEntry("MEDIA      ");
    size_t explorer = windowsEntry("EXPLOREREXE");
    std::string looping = base;
    setFat(looping, clusterOf(media), clusterOf(media));  // MEDIA's chain loops on itself
    setFat(looping, clusterOf(explorer), 0);  // EXPLORER.EXE's chain leads to a free cluster
    platform::fat::ProbeResult walk;
    ASSERT_EQ(tryImage(looping, walk), "");
    // One error for each broken chain: the walk must get past the first to report the second, and
    // the undamaged WIN.COM must still be found.
    EXPECT_EQ(std::count(walk.errors.begin(), walk.errors.end(), platform::kErrDiskRead), 2)
        << walk.errors.size();
    EXPECT_EQ(walk.files.count("WINDOWS\\WIN.COM"), 1u);

    std::string pointsOutside = base;
    // Bytes 28 to 31 of an entry hold the file size, bytes 26 and 27 the low half of its first
    // cluster. The FAT is left whole, so this one file must give the only error.
    platform::fat::store32(reinterpret_cast<uint8_t*>(pointsOutside.data() + explorer + 28),
                           0x7FFFFFFF);
    platform::fat::store16(reinterpret_cast<uint8_t*>(pointsOutside.data() + explorer + 26),
                           0xFFF0);
    walk = {};
    ASSERT_EQ(tryImage(pointsOutside, walk), "");
    EXPECT_EQ(walk.errors, std::vector<int>{platform::kErrDiskRead});
}

TEST_P(ImageDamage, SeededBitFlipsNeverCrash) {
    // Flips fall on everything before the data area and on its first 32 clusters, but never past
    // the end of the image.
    size_t metadata =
        std::min(base.size(), static_cast<size_t>(g.dataOffset) + 32 * g.clusterBytes);
    std::string noise = patternBytes(8 * 100, 99);
    std::string bytes = base;  // one copy, flipped and put back each round
    for (int round = 0; round < 100; ++round) {
        std::vector<size_t> flipped;
        for (int flip = 0; flip < 8; ++flip) {
            // The offset is even and at most 794, so four bytes always fit in the 800. Flips 0 and
            // 1 of a round read the same word; mixing in round and flip below sets them apart.
            uint32_t r = platform::fat::load32(reinterpret_cast<const uint8_t*>(noise.data()) +
                                               (round * 8 + flip) / 2 * 2 % (noise.size() - 4));
            r ^= static_cast<uint32_t>(round * 2654435761u + flip * 40503u);
            flipped.push_back(r % metadata);
            // The low part of r picks the byte, its top eight bits the bit: a top byte of 13 gives
            // 13 % 8 = 5, the mask 0x20. Two flips of the same bit cancel out, so a round may
            // change fewer than eight.
            bytes[r % metadata] ^= static_cast<char>(1 << (r >> 24) % 8);
        }
        platform::fat::ProbeResult walk;
        // The refusal text is ignored, as a flip may hit the boot sector; a volume that opens may
        // report only the error numbers below.
        tryImage(bytes, walk);
        for (int err : walk.errors)
            EXPECT_TRUE(err == 2 || err == 3 || err == 5 || err == 100) << err;
        // Copied from base rather than flipped back, so a byte hit twice is restored as well.
        for (size_t at : flipped) bytes[at] = base[at];
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageDamage, ::testing::ValuesIn(kFatKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fattest
