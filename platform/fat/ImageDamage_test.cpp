// Damaged images give DOS errors or a refusal, never a crash, a hang or a
// read outside the image: bad boot sectors, truncation, looping and broken
// chains, and seeded bit flips over the metadata (run under ASan in the
// sanitizer build; tools/fuzz-images.sh goes further with libFuzzer).
#include <gtest/gtest.h>

#include <regex>

#include "platform/ImageVolume.h"
#include "platform/fat/Bytes.h"
#include "platform/fat/ImageProbe.h"
#include "platform/files/Files.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace fattest {
namespace {

// Where the volume's parts lie, as fsck.fat reports them from the boot
// sector: never from the reader these tests damage.
struct Geometry {
    // The width of a FAT entry: 12, 16 or 32.
    int bits = 0;
    uint64_t fatOffset = 0, fatBytes = 0, fatCount = 0;
    // Only the one that applies to the volume's kind is filled in; the other stays 0.
    uint64_t rootOffset = 0, rootCluster = 0;  // FAT12/16; FAT32
    uint64_t dataOffset = 0, clusterBytes = 0;
};

// Returns the number in the pattern's first group. A missing match is recorded as a test failure
// and gives 0, so the caller carries on and the report is printed with it.
uint64_t reported(const std::string& report, const char* pattern) {
    std::smatch m;
    if (!std::regex_search(report, m, std::regex(pattern))) {
        ADD_FAILURE() << "fsck.fat -v shows no " << pattern << "\n" << report;
        return 0;
    }
    return std::stoull(m[1].str());
}

Geometry geometryByFsck(const std::string& file) {
    std::string report;
    // The -n option keeps fsck.fat from changing the image it describes.
    shell("fsck.fat -v -n '" + file + "'", &report);
    Geometry g;
    g.bits = static_cast<int>(reported(report, R"((\d+) bit entries)"));
    g.fatOffset = reported(report, R"(First FAT starts at byte (\d+))");
    g.fatBytes = reported(report, R"((\d+) bytes per FAT)");
    g.fatCount = reported(report, R"((\d+) FATs)");
    g.dataOffset = reported(report, R"(Data area starts at byte (\d+))");
    g.clusterBytes = reported(report, R"((\d+) bytes per cluster)");
    if (g.bits == 32)
        g.rootCluster = reported(report, R"(Root directory start at cluster (\d+))");
    else
        g.rootOffset = reported(report, R"(Root directory starts at byte (\d+))");
    return g;
}

uint64_t clusterOffset(const Geometry& g, uint64_t cluster) {
    // Data clusters are numbered from 2: with 2048 bytes per cluster, cluster 5 lies 6144 bytes
    // into the data area.
    return g.dataOffset + (cluster - 2) * g.clusterBytes;
}

// An entry's first cluster: the low word at 26, the high word (FAT32) at 20.
uint32_t firstCluster(const uint8_t* e, int bits) {
    uint32_t low = platform::fat::load16(e + 26);
    // A low word of 0x1234 and a high word of 0x0001 make cluster 0x00011234.
    return bits == 32 ? low | uint32_t{platform::fat::load16(e + 20)} << 16 : low;
}

// Keeps the undamaged image in base. The tests damage copies of it and pass them to tryImage,
// while offsets and clusters are looked up in base, so damage cannot mislead the lookups.
class ImageDamage : public ::testing::TestWithParam<FatKind> {
  protected:
    void SetUp() override {
        if (!havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
        image = makeVolume(tree.path("disk.img"), GetParam());
        fillWindowsTree(image, tree.root());
        // Read only after the tree has been filled in, so that base holds the files the tests look
        // for.
        base = readHostFile(image.file);
        g = geometryByFsck(image.file);
        ASSERT_EQ(g.bits, GetParam().bits);
    }

    // Opens the damaged bytes; when they open, walks everything and makes
    // one small change. Returns the refusal ("" when it opened) and the walk.
    std::string tryImage(const std::string& bytes, platform::fat::ProbeResult& walk) {
        // Writes the whole image anew, which also undoes the changes that an earlier call made to
        // the file.
        restoreHostFile(image.file, bytes);
        std::string problem;
        auto volume = platform::openImageVolume(image.file, problem);
        if (!volume) {
            EXPECT_FALSE(problem.empty());
            return problem;
        }
        platform::fat::probeVolume(*volume, walk);
        std::unique_ptr<platform::VolumeFile> file;
        // The results of these changes are not checked, as damage may rightly make them fail. What
        // counts is that they return.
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
        // Both scans step through 32-byte entries and have no end test, so the names must exist.
        // Past the end of base, compare throws std::out_of_range.
        size_t root = g.bits == 32 ? clusterOffset(g, g.rootCluster) : g.rootOffset;
        size_t windows = 0;
        for (size_t at = root;; at += 32)
            if (base.compare(at, 11, "WINDOWS    ") == 0) {
                auto* e = reinterpret_cast<const uint8_t*>(base.data() + at);
                windows = clusterOffset(g, firstCluster(e, g.bits));
                break;
            }
        for (size_t at = windows;; at += 32)
            if (base.compare(at, 11, packed) == 0) return at;
    }
    // Changes the cluster's entry in each copy of the FAT, so that the copies agree and the damage
    // is found whichever one is read.
    void setFat(std::string& bytes, uint32_t cluster, uint32_t value) {
        for (uint32_t copy = 0; copy < g.fatCount; ++copy) {
            auto* fat = reinterpret_cast<uint8_t*>(bytes.data() + g.fatOffset + copy * g.fatBytes);
            if (g.bits == 32) {
                platform::fat::store32(fat + cluster * 4, value);
            } else if (g.bits == 16) {
                platform::fat::store16(fat + cluster * 2, static_cast<uint16_t>(value));
            } else {
                // Two FAT12 entries share three bytes, so an entry starts at one and a half times
                // its number: cluster 5 at byte 5 + 2 = 7.
                uint8_t* p = fat + cluster + cluster / 2;
                uint16_t pair = platform::fat::load16(p);
                // An odd cluster owns the upper 12 bits, an even one the lower 12, and the
                // neighbour's 4 bits must survive. Setting 0xABC in the pair 0x1234 gives 0xABC4
                // for odd and 0x1ABC for even.
                pair = (cluster & 1) ? static_cast<uint16_t>((pair & 0x000F) | value << 4)
                                     : static_cast<uint16_t>((pair & 0xF000) | (value & 0xFFF));
                platform::fat::store16(p, pair);
            }
        }
    }
    uint32_t clusterOf(size_t entryAt) {
        return firstCluster(reinterpret_cast<const uint8_t*>(base.data() + entryAt), g.bits);
    }

    testsupport::TempTree tree;
    VolumeAt image;
    std::string base;
    Geometry g;
};

TEST_P(ImageDamage, BadBootSectorsAreRefusedWithTheFieldNamed) {
    // Each case spoils one boot sector field and expects its name in the refusal. The 3 at offset
    // 12 is the high byte of the sector size: with a low byte of 0 that makes 768, no power of
    // two, just as 3 sectors per cluster is none.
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
        // The reserved sector count takes two bytes, so both must be 0.
        if (c.offset == 14) bytes[15] = 0;
        platform::fat::ProbeResult walk;
        std::string problem = tryImage(bytes, walk);
        EXPECT_NE(problem.find(c.why), std::string::npos) << problem;
    }
    platform::fat::ProbeResult walk;
    // Half the image leaves the boot sector whole, but the file is shorter than the volume it
    // describes.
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
    // Broken chains do not keep the volume from opening; they show up during the walk, one error
    // for each of the two.
    ASSERT_EQ(tryImage(looping, walk), "");
    EXPECT_EQ(std::count(walk.errors.begin(), walk.errors.end(), platform::kErrDiskRead), 2)
        << walk.errors.size();
    // A file in the same directory is still reached after the errors.
    EXPECT_EQ(walk.files.count("WINDOWS\\WIN.COM"), 1u);

    std::string pointsOutside = base;
    // Offset 28 holds the file size and offset 26 the low word of the first cluster. The entry now
    // claims almost 2 GiB from a cluster with no usable chain.
    platform::fat::store32(reinterpret_cast<uint8_t*>(pointsOutside.data() + explorer + 28),
                           0x7FFFFFFF);
    platform::fat::store16(reinterpret_cast<uint8_t*>(pointsOutside.data() + explorer + 26),
                           0xFFF0);
    // Emptied so that the errors of the first image are not counted again.
    walk = {};
    ASSERT_EQ(tryImage(pointsOutside, walk), "");
    EXPECT_EQ(walk.errors, std::vector<int>{platform::kErrDiskRead});
}

TEST_P(ImageDamage, SeededBitFlipsNeverCrash) {
    // The boot sector, FATs and root lie before the data area. The first 32 clusters are added to
    // reach directories stored there, and the sum is capped at the image size.
    size_t metadata =
        std::min(base.size(), static_cast<size_t>(g.dataOffset) + 32 * g.clusterBytes);
    std::string noise = patternBytes(8 * 100, 99);
    std::string bytes = base;  // one copy, flipped and put back each round
    for (int round = 0; round < 100; ++round) {
        std::vector<size_t> flipped;
        for (int flip = 0; flip < 8; ++flip) {
            // Flips 2 and 3 of a round read the same noise word, as the offset is rounded down to
            // even: round 1, flip 3 reads at 10. Mixing in round and flip below makes the results
            // differ.
            uint32_t r = platform::fat::load32(reinterpret_cast<const uint8_t*>(noise.data()) +
                                               (round * 8 + flip) / 2 * 2 % (noise.size() - 4));
            r ^= static_cast<uint32_t>(round * 2654435761u + flip * 40503u);
            flipped.push_back(r % metadata);
            // The top byte of r picks the bit: 0x2B is 43, and 43 % 8 = 3 flips 0x08.
            bytes[r % metadata] ^= static_cast<char>(1 << (r >> 24) % 8);
        }
        platform::fat::ProbeResult walk;
        tryImage(bytes, walk);
        // Damage must surface as one of these known error numbers, not as some stray value.
        for (int err : walk.errors)
            EXPECT_TRUE(err == 2 || err == 3 || err == 5 || err == 100) << err;
        // Copied from base rather than flipped back, which is right even when two flips hit the
        // same byte.
        for (size_t at : flipped) bytes[at] = base[at];
    }
}

// Runs each test above once for every entry of kFatKinds, with the kind's name in the test name.
INSTANTIATE_TEST_SUITE_P(Kinds, ImageDamage, ::testing::ValuesIn(kFatKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fattest
