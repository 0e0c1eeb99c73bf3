// Writes on a damaged volume never make the damage worse: the map of which
// chain claims each cluster, on a FAT of a few entries; and whole sessions on
// images made by mkfs.fat and mcopy with a chain damaged by hand, where the
// command fails through its own failure path, every other file keeps its
// bytes as mtools reads them, and fsck.fat finds the damage that was planted
// and nothing more.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/fat/ClusterOwners.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace fattest {
namespace {

namespace fs = std::filesystem;
using platform::fat::ChainDamage;
using platform::fat::ClusterOwners;
using platform::fat::DamageAt;

// A FAT16 table in bytes, as it lies on disk.
struct SmallFat {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(2 * 34, 0);
    void link(uint32_t cluster, uint32_t value) {
        bytes[2 * cluster] = static_cast<uint8_t>(value);
        bytes[2 * cluster + 1] = static_cast<uint8_t>(value >> 8);
    }
    int operator()(uint32_t cluster, uint32_t& value) const {
        value = bytes[2 * cluster] | uint32_t{bytes[2 * cluster + 1]} << 8;
        return 0;
    }
};

TEST(ClusterOwners, TellsEachDamageOfAChainFromASoundOne) {
    SmallFat fat;
    const uint32_t end = 0xFFFF;
    fat.link(2, 3), fat.link(3, 4), fat.link(4, end);      // a sound file
    fat.link(10, 11), fat.link(11, 3);                     // runs into the sound file's chain
    fat.link(14, 15), fat.link(15, 0);                     // a free cluster inside a chain
    fat.link(18, 19), fat.link(19, 20), fat.link(20, 19);  // a loop
    fat.link(24, 0xFFF7);                                  // a link to a bad cluster
    fat.link(26, 0xFFF2);                                  // and to a reserved value
    fat.link(28, 40);                                      // past the last cluster
    fat.link(30, end);                                     // two entries name this one
    ClusterOwners owners({32, 0xFFF8}, "test.img");
    for (uint32_t first : {2u, 10u, 14u, 18u, 24u, 26u, 28u, 30u, 30u})
        ASSERT_EQ(owners.claimChain(first, fat, nullptr), 0);

    const struct {
        uint32_t first;
        ChainDamage kind;
        uint32_t at;
    } cases[] = {
        {2, ChainDamage::shared, 3},        {10, ChainDamage::shared, 3},
        {14, ChainDamage::freeInChain, 15}, {18, ChainDamage::loop, 19},
        {24, ChainDamage::badLink, 24},     {26, ChainDamage::badLink, 26},
        {28, ChainDamage::badLink, 28},     {30, ChainDamage::shared, 30},
    };
    for (const auto& c : cases) {
        DamageAt damage;
        ASSERT_EQ(owners.damageOf(c.first, fat, damage), 0);
        EXPECT_EQ(damage.kind, c.kind) << c.first;
        EXPECT_EQ(damage.cluster, c.at) << c.first;
    }
    EXPECT_EQ(owners.claimOf(15), ClusterOwners::Claim::one);  // free in the FAT, yet claimed
    EXPECT_EQ(owners.claimOf(5), ClusterOwners::Claim::none);
    EXPECT_EQ(owners.claimOf(4), ClusterOwners::Claim::one);

    // A chain made and freed again leaves its clusters unclaimed; the
    // neighbours in the same byte keep theirs.
    fat.link(5, 6), fat.link(6, end);
    ASSERT_EQ(owners.claimChain(5, fat, nullptr), 0);
    DamageAt damage;
    ASSERT_EQ(owners.damageOf(5, fat, damage), 0);
    EXPECT_EQ(damage.kind, ChainDamage::none);
    owners.release(5), owners.release(6);
    EXPECT_EQ(owners.claimOf(5), ClusterOwners::Claim::none);
    EXPECT_EQ(owners.claimOf(6), ClusterOwners::Claim::none);
    EXPECT_EQ(owners.claimOf(4), ClusterOwners::Claim::one);
    EXPECT_EQ(owners.claimOf(7), ClusterOwners::Claim::none);
}

// The geometry of a volume as its boot sector gives it.
struct BootFields {
    uint32_t bytesPerSector = 0, sectorsPerCluster = 0, reserved = 0, fats = 0, fatSectors = 0;
    uint32_t rootEntries = 0;
    // Where data cluster n begins.
    size_t clusterAt(uint32_t n) const {
        size_t rootSectors = (size_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector;
        size_t data = size_t{bytesPerSector} * (reserved + fats * fatSectors + rootSectors);
        return data + size_t{n - 2} * bytesPerSector * sectorsPerCluster;
    }
};

BootFields bootFields(const std::string& image) {
    auto at16 = [&](size_t at) {
        return uint32_t{static_cast<uint8_t>(image[at])} |
               uint32_t{static_cast<uint8_t>(image[at + 1])} << 8;
    };
    BootFields f;
    f.bytesPerSector = at16(11);
    f.sectorsPerCluster = static_cast<uint8_t>(image[13]);
    f.reserved = at16(14);
    f.fats = static_cast<uint8_t>(image[16]);
    f.rootEntries = at16(17);
    f.fatSectors = at16(22) != 0 ? at16(22) : at16(36) | at16(38) << 16;
    return f;
}

// Sets the FAT entry of cluster in every copy.
void setFatEntry(std::string& image, int bits, uint32_t cluster, uint32_t value) {
    BootFields f = bootFields(image);
    for (uint32_t copy = 0; copy < f.fats; ++copy) {
        size_t fat = size_t{f.bytesPerSector} * (f.reserved + copy * f.fatSectors);
        auto put = [&](size_t at, uint8_t byte) { image[fat + at] = static_cast<char>(byte); };
        auto get = [&](size_t at) { return static_cast<uint8_t>(image[fat + at]); };
        if (bits == 12) {
            size_t at = cluster + cluster / 2;
            if (cluster & 1) {
                put(at, static_cast<uint8_t>((get(at) & 0x0F) | (value << 4 & 0xF0)));
                put(at + 1, static_cast<uint8_t>(value >> 4));
            } else {
                put(at, static_cast<uint8_t>(value));
                put(at + 1, static_cast<uint8_t>((get(at + 1) & 0xF0) | (value >> 8 & 0x0F)));
            }
        } else {
            for (int k = 0; k < bits / 8; ++k)
                put(size_t{cluster} * (bits / 8) + k, static_cast<uint8_t>(value >> (8 * k)));
        }
    }
}

// The clusters of a file or folder as mshowfat lists them ("<5-9 12>").
std::vector<uint32_t> clustersOf(const VolumeAt& image, const std::string& path) {
    std::string out = shellOutput("mshowfat " + image.mtools() + " '" + path + "'");
    std::vector<uint32_t> clusters;
    std::istringstream runs(out.substr(out.find('<') + 1, out.find('>') - out.find('<') - 1));
    for (std::string run; runs >> run;) {
        size_t dash = run.find('-');
        uint32_t from = std::stoul(run.substr(0, dash));
        uint32_t to = dash == std::string::npos ? from : std::stoul(run.substr(dash + 1));
        for (uint32_t c = from; c <= to; ++c) clusters.push_back(c);
    }
    EXPECT_FALSE(clusters.empty()) << out;
    return clusters;
}

// fsck.fat's findings, without the lines that only count (files, free
// clusters), which a command that changed sound files changes too.
std::vector<std::string> findings(const FsckReport& report) {
    std::vector<std::string> lines;
    std::istringstream in(report.output);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("fsck.fat ") || line.find(" files, ") != std::string::npos ||
            line.find("Free cluster summary") != std::string::npos ||
            line.find("Reclaimed ") != std::string::npos ||
            line.find("ree clusters") != std::string::npos)
            continue;
        lines.push_back(line);
    }
    return lines;
}

enum class Shape {
    junkCrossLinked,
    soundCrossLinked,
    folderStartFree,
    freeInFileChain,
    winIniCrossLinked
};

struct Case {
    const char* name;
    Shape shape;
    const char* input;
    const char* failure;  // the start of the command's failure line
    const char* damage;   // how the stderr line names the damage
};

const Case kCases[] = {
    {"remove/junk of a junk file cross-linked with another file", Shape::junkCrossLinked,
     "remove/junk\r", "Runtime error 101 at ", "belongs to two chains (cross-linked files)"},
    {"remove of a file cross-linked with another file", Shape::soundCrossLinked,
     "remove/tada.wav/media\r", " Can't remove file", "belongs to two chains (cross-linked files)"},
    {"add with a folder whose first cluster is free", Shape::folderStartFree,
     "add/c:\\autoexec.bat/auto.bat/media\r", "Runtime error 101 at ",
     "is marked free but a file or folder still uses it"},
    {"undo with a folder whose first cluster is free", Shape::folderStartFree,
     "remove/tada.wav/media\rundo/22\r", "Runtime error 101 at ",
     "is marked free but a file or folder still uses it"},
    {"wash with a folder whose first cluster is free", Shape::folderStartFree, "wash\r",
     "Runtime error 101 at ", "is marked free but a file or folder still uses it"},
    {"add with a free cluster inside a file", Shape::freeInFileChain,
     "add/c:\\autoexec.bat/auto.bat/media\r", "Runtime error 101 at ",
     "is marked free but a file or folder still uses it"},
    {"wash of a WIN.INI cross-linked with another file", Shape::winIniCrossLinked, "wash\r",
     "Runtime error 101 at ", "belongs to two chains (cross-linked files)"},
};

class DamagedImage : public ::testing::TestWithParam<FatKind> {
  protected:
    void SetUp() override {
        if (!havePeerTools()) GTEST_SKIP() << "mtools or dosfstools missing";
        std::string makeSample =
            (fs::read_symlink("/proc/self/exe").parent_path() / "make_sample").string();
        ASSERT_EQ(std::system(("'" + makeSample + "' '" + sample.root() + "'").c_str()), 0);
        VolumeAt made = makeVolume(scratch.path("made.img"), GetParam());
        shellOutput("mcopy -s -m " + made.mtools() + " '" + sample.path("C") + "'/* ::/");
        writeHostFile(scratch.path("big"), patternBytes(20000, 31));
        shellOutput("mcopy " + made.mtools() + " '" + scratch.path("big") +
                    "' ::/WINDOWS/SYSTEM/BIG.DLL");
        BootFields f = bootFields(readHostFile(made.file));
        clusterBytes = f.bytesPerSector * f.sectorsPerCluster;
        writeHostFile(scratch.path("other"), patternBytes(2 * clusterBytes, 32));
        shellOutput("mcopy " + made.mtools() + " '" + scratch.path("other") +
                    "' ::/WINDOWS/OTHER.DAT");
        pristine = readHostFile(made.file);
        image = made;
        image.file = scratch.path("disk.img");
    }

    // Plants the damage of shape in a fresh copy of the image; returns the
    // file (or folder, as its names) whose bytes the command must not change.
    std::string plant(Shape shape) {
        writeHostFile(image.file, pristine);
        std::string bytes = pristine;
        const int bits = GetParam().bits;
        std::string kept;
        switch (shape) {
            case Shape::junkCrossLinked: {
                // The junk file's last cluster leads on into BIG.DLL's chain.
                std::vector<uint32_t> junk = clustersOf(image, "::/WINDOWS/TEMP/~DF1A2B.TMP");
                std::vector<uint32_t> big = clustersOf(image, "::/WINDOWS/SYSTEM/BIG.DLL");
                setFatEntry(bytes, bits, junk.back(), big.at(1));
                kept = "::/WINDOWS/SYSTEM/BIG.DLL";
                break;
            }
            case Shape::soundCrossLinked:
                // TADA.WAV's last cluster leads on into CHIMES.WAV's chain.
                setFatEntry(bytes, bits, clustersOf(image, "::/WINDOWS/MEDIA/TADA.WAV").back(),
                            clustersOf(image, "::/WINDOWS/MEDIA/CHIMES.WAV").at(1));
                kept = "::/WINDOWS/MEDIA/CHIMES.WAV";
                break;
            case Shape::folderStartFree:
                // A folder below every free cluster, so that the first one
                // taken is its own.
                folderCluster = clustersOf(image, "::/WINDOWS/COMMAND").at(0);
                setFatEntry(bytes, bits, folderCluster, 0);
                kept = "::/WINDOWS/COMMAND";
                break;
            case Shape::freeInFileChain:
                setFatEntry(bytes, bits, clustersOf(image, "::/WINDOWS/MEDIA/TADA.WAV").at(1), 0);
                kept = "::/WINDOWS/MEDIA/TADA.WAV";
                break;
            case Shape::winIniCrossLinked: {
                // OTHER.DAT's second cluster is WIN.INI's first.
                std::vector<uint32_t> other = clustersOf(image, "::/WINDOWS/OTHER.DAT");
                setFatEntry(bytes, bits, other.at(0),
                            clustersOf(image, "::/WINDOWS/WIN.INI").at(0));
                kept = "::/WINDOWS/OTHER.DAT";
                break;
            }
        }
        writeHostFile(image.file, bytes);
        return kept;
    }

    // What mtools reads of a file; a folder's first cluster, which mtools
    // no longer reads once the FAT calls it free, as the boot sector places it.
    std::string peerView(const std::string& path) {
        if (path.find('.') == std::string::npos) {
            std::string bytes = readHostFile(image.file);
            BootFields f = bootFields(bytes);
            return bytes.substr(f.clusterAt(folderCluster), clusterBytes);
        }
        std::string out;
        shell("mtype " + image.mtools() + " '" + path + "'", &out);
        return out;
    }

    testsupport::TempTree sample;
    testsupport::TempTree scratch;
    VolumeAt image;
    std::string pristine;
    uint32_t clusterBytes = 0;
    uint32_t folderCluster = 0;
};

TEST_P(DamagedImage, ACommandThatWouldSpreadTheDamageFailsAndChangesNoOtherFile) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string kept = plant(c.shape);
        const std::string keptBefore = peerView(kept);
        const std::vector<std::string> damage = findings(fsck(image, scratch.root()));
        ASSERT_FALSE(damage.empty()) << "nothing was planted";
        const fs::path work = scratch.path("work");
        fs::remove_all(work);
        fs::copy(sample.path("work"), work, fs::copy_options::recursive);

        testsupport::SessionSetup setup;
        setup.drives = {{'C', image.file}};
        setup.workDir = work.string();
        setup.input = std::string(c.input) + "exit\r";
        ::testing::internal::CaptureStderr();
        testsupport::SessionResult r = testsupport::runSession(setup);
        const std::string said = ::testing::internal::GetCapturedStderr();

        EXPECT_TRUE(peerView(kept) == keptBefore) << kept << " changed";
        const std::vector<std::string> lines = r.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with(c.failure);
        })) << r.output;
        // A failure report ends the program; a refusal line does not.
        EXPECT_EQ(r.exitCode != 0, std::string(c.failure).starts_with("Runtime error"))
            << r.exitCode;
        EXPECT_NE(said.find("torvenil: " + image.file + ": damaged FAT: "), std::string::npos)
            << said;
        EXPECT_NE(said.find(c.damage), std::string::npos) << said;
        EXPECT_NE(said.find("fsck.fat"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(findings(fsck(image, scratch.root())), damage);
        if (std::string(c.input).find("undo") != std::string::npos) {
            EXPECT_TRUE(readHostFile((work / "tada.wav").string()) ==
                        readHostFile(sample.path("C/WINDOWS/MEDIA/TADA.WAV")))
                << "the kept copy must stay for another try";
        }
        if (c.shape == Shape::soundCrossLinked) {
            EXPECT_TRUE(mtype(image, "::/WINDOWS/MEDIA/TADA.WAV") ==
                        readHostFile(sample.path("C/WINDOWS/MEDIA/TADA.WAV")))
                << "the file that was not removed must stay whole";
        }
    }
}

// Chains away from the damage stay writable, the map following every
// cluster the session takes and gives back: a file removed, given back,
// added and removed again, each time into clusters freed just before.
TEST_P(DamagedImage, SoundChainsOfADamagedVolumeStayWritable) {
    plant(Shape::junkCrossLinked);
    const std::vector<std::string> damage = findings(fsck(image, scratch.root()));
    const fs::path work = scratch.path("work");
    fs::copy(sample.path("work"), work, fs::copy_options::recursive);
    testsupport::SessionSetup setup;
    setup.drives = {{'C', image.file}};
    setup.workDir = work.string();
    setup.input =
        "remove/tada.wav/media\rundo/22\rremove/chimes.wav/media\r"
        "add/c:\\autoexec.bat/auto.bat/media\rremove/tada.wav/media\rundo/22\rexit\r";
    ::testing::internal::CaptureStderr();
    testsupport::SessionResult r = testsupport::runSession(setup);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.hasLine(" Remove tada.wav taken back")) << r.output;
    EXPECT_TRUE(r.hasLine(" Removed chimes.wav completly (11068bytes)")) << r.output;
    EXPECT_TRUE(r.hasLine(" Added auto.bat from c:\\autoexec.bat completly")) << r.output;
    EXPECT_EQ(findings(fsck(image, scratch.root())), damage);
    EXPECT_TRUE(mtype(image, "::/WINDOWS/MEDIA/TADA.WAV") ==
                readHostFile(sample.path("C/WINDOWS/MEDIA/TADA.WAV")));
    EXPECT_TRUE(mtype(image, "::/WINDOWS/MEDIA/AUTO.BAT") ==
                readHostFile(sample.path("C/autoexec.bat")));
}

// Reading works on the damaged volume as before, and a session that only
// reads builds no map and says nothing.
TEST_P(DamagedImage, ReadingADamagedVolumeSaysNothing) {
    plant(Shape::junkCrossLinked);
    const fs::path work = scratch.path("work");
    fs::copy(sample.path("work"), work, fs::copy_options::recursive);
    testsupport::SessionSetup setup;
    setup.drives = {{'C', image.file}};
    setup.workDir = work.string();
    setup.input = "dir/media\rsize\rexit\r";
    ::testing::internal::CaptureStderr();
    testsupport::SessionResult r = testsupport::runSession(setup);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("TADA.WAV"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedImage, ::testing::ValuesIn(kFatKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fattest
