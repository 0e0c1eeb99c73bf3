// Reading FAT12/16/32 images that mtools built: what the directory search
// and the file reads see, against mdir's listing and the source bytes.
#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "platform/ImageVolume.h"
#include "platform/fat/DirEntry.h"
#include "platform/files/Files.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace fattest {
namespace {

using platform::OpenMode;
using platform::PathParts;
using platform::VolumeEntry;

// Checks the reading side of an image drive against what is known of the tree that mtools copied
// in. SetUp makes a new image of the FAT kind under test, fills it and opens it as a volume; the
// tests then go through that volume, with list and read as their short cuts. Names and their order
// are compared with mdir's output, while contents, sizes and attributes are compared with fixed
// values. The search test first adds files of its own, which stay in its own image.
class FatImageRead : public ::testing::TestWithParam<FatKind> {
  protected:
    void SetUp() override {
        if (!havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
        image = makeVolume(tree.path("disk.img"), GetParam());
        fillWindowsTree(image, tree.root());
        std::string problem;
        volume = platform::openImageVolume(image.file, problem);
        ASSERT_TRUE(volume) << problem;
    }

    std::vector<VolumeEntry> list(const PathParts& dir) {
        std::vector<VolumeEntry> out;
        // Does not end the test on an error: the caller goes on with whatever was listed.
        EXPECT_EQ(volume->list(dir, out), 0);
        return out;
    }

    // The whole file, read chunk bytes at a time.
    std::string read(const PathParts& path, size_t chunk, int& error) {
        std::unique_ptr<platform::VolumeFile> file;
        error = volume->open(path, OpenMode::read, file);
        if (error != 0) return {};
        std::string out, buffer(chunk, '\0');
        size_t got = 0;
        // A read shorter than chunk marks the end. A file of 9000 bytes read by 4 takes 2250 full
        // reads and one more that delivers nothing; read by 65536 it is done after the first.
        do {
            error = file->read(buffer.data(), chunk, got);
            out.append(buffer.data(), got);
        } while (error == 0 && got == chunk);
        file->close();
        return out;
    }

    testsupport::TempTree tree;
    VolumeAt image;
    // Declared after tree, so it is destroyed first: the drive is closed before the temporary
    // directory goes.
    std::unique_ptr<platform::Volume> volume;
};

TEST_P(FatImageRead, ListsEntriesInDiskOrderWithTheirShortNames) {
    // DOS paths beside the mtools paths of the same directories. The lower-case pair checks that
    // case is ignored, and TEMPOR~1 that a long-named directory is reached by its short name.
    const std::pair<PathParts, std::string> dirs[] = {
        {{}, "::/"},
        {{"WINDOWS"}, "::/WINDOWS"},
        {{"windows", "media"}, "::/WINDOWS/MEDIA"},
        {{"WINDOWS", "TEMPOR~1"}, "::/WINDOWS/Temporary Internet Files"},
        {{"WINDOWS", "RECENT"}, "::/WINDOWS/RECENT"},
    };
    for (const auto& [parts, mtoolsPath] : dirs) {
        std::vector<std::string> names;
        for (const VolumeEntry& e : list(parts))
            if ((e.attr & platform::kAttrVolume) == 0) names.push_back(e.name);
        // mdir shows names that carry Windows NT's lower-case flags in lower
        // case; DOS sees the stored upper-case name.
        std::vector<std::string> dosNames = mdirShortNames(image, mtoolsPath);
        // The cast to unsigned char is needed: toupper is undefined for a negative char, which a
        // byte from 0x80 up may be.
        for (std::string& n : dosNames)
            for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(names, dosNames) << mtoolsPath;
    }
    std::vector<VolumeEntry> windows = list({"WINDOWS"});
    // Fatal, since the first two elements are read next.
    ASSERT_GE(windows.size(), 2u);
    EXPECT_EQ(windows[0].name, ".");
    EXPECT_EQ(windows[1].name, "..");
    EXPECT_EQ(windows[0].attr, platform::kAttrDirectory);
}

TEST_P(FatImageRead, DeliversAttributesSizesStampsAndTheLabel) {
    // Keyed by the bare name, so a name found in two of the directories keeps the later entry, as
    // "." and ".." do. The names wanted below must be unique among the four.
    std::map<std::string, VolumeEntry> byName;
    for (const PathParts& dir : {PathParts{}, PathParts{"WINDOWS"}, PathParts{"WINDOWS", "TEMP"},
                                 PathParts{"WINDOWS", "MEDIA"}})
        for (const VolumeEntry& e : list(dir)) byName[e.name] = e;
    // The attributes are sums of bits: 0x27 is read-only 0x01, hidden 0x02, system 0x04 and
    // archive 0x20. 0x08 is the volume label and 0x10 a directory, both with size 0.
    const struct {
        const char* name;
        uint8_t attr;
        int64_t size;
    } want[] = {
        {"TORVENIL", 0x08, 0},         {"IO.SYS", 0x27, 400},    {"MSDOS.SYS", 0x27, 1500},
        {"SYSTEM.INI", 0x21, 28},      {"HIDDEN.TMP", 0x22, 10}, {"EXPLORER.EXE", 0x20, 9000},
        {"THEMIC~1.WAV", 0x20, 20000}, {"MEDIA", 0x10, 0},
    };
    for (const auto& w : want) {
        // Checked before the lookups below, because operator[] would insert an empty entry for a
        // missing name.
        ASSERT_EQ(byName.count(w.name), 1u) << w.name;
        EXPECT_EQ(byName[w.name].attr, w.attr) << w.name;
        EXPECT_EQ(byName[w.name].size, w.size) << w.name;
    }
    // DOS stamps count seconds in steps of two; 58 is even and so is kept exactly.
    uint32_t stamp = platform::fat::dosStamp({1998, 6, 25, 4}, {20, 1, 58, 0});
    EXPECT_EQ(byName["EXPLORER.EXE"].time, stamp);
    EXPECT_EQ(byName["HIDDEN.TMP"].time, stamp);
    std::vector<VolumeEntry> root = list({});
    EXPECT_EQ(root.front().name, "TORVENIL");  // mkfs.fat puts the label first
    // Unlike a subdirectory, a FAT root has no "." entry.
    for (const VolumeEntry& e : root) EXPECT_NE(e.name, ".");
}

TEST_P(FatImageRead, ReadsWholeFilesInSmallAndLargeChunks) {
    const std::pair<PathParts, std::string> files[] = {
        {{"WINDOWS", "EXPLORER.EXE"}, patternBytes(9000, 4)},
        {{"WINDOWS", "MEDIA", "THEMIC~1.WAV"}, patternBytes(20000, 6)},
        {{"IO.SYS"}, patternBytes(400, 1)},
        {{"WINDOWS", "TEMPOR~1", "INDEX.HTM"}, patternBytes(700, 8)},
    };
    for (const auto& [path, content] : files) {
        // Four bytes need many calls per sector; 65536 is more than the largest file here, 20000
        // bytes, so one call must cross all its clusters.
        for (size_t chunk : {size_t{4}, size_t{65536}}) {
            // Starts at a value that is no success, so the check for 0 holds only if read has set
            // it.
            int error = -1;
            EXPECT_EQ(read(path, chunk, error), content) << path.back() << " by " << chunk;
            EXPECT_EQ(error, 0);
        }
    }
}

TEST_P(FatImageRead, ReportsDosErrors) {
    // A missing or non-directory part before the last gives path not found, a bad last part file
    // not found. The label is an entry but no file, a long name is not matched, and a wildcard is
    // not expanded. A directory exists but cannot be opened, hence access denied.
    const struct {
        PathParts path;
        int error;
    } cases[] = {
        {{"WINDOWS", "NOSUCH.TXT"}, platform::kErrFileNotFound},
        {{"NOSUCH", "WIN.INI"}, platform::kErrPathNotFound},
        {{"CONFIG.SYS", "WIN.INI"}, platform::kErrPathNotFound},
        {{"WINDOWS"}, platform::kErrAccessDenied},
        {{"TORVENIL"}, platform::kErrFileNotFound},
        {{"WINDOWS", "MEDIA", "The Microsoft Sound.wav"}, platform::kErrFileNotFound},
        {{"WINDOWS", "WIN*.INI"}, platform::kErrFileNotFound},
    };
    for (const auto& c : cases) {
        std::unique_ptr<platform::VolumeFile> file;
        EXPECT_EQ(volume->open(c.path, OpenMode::read, file), c.error) << c.path.back();
    }
    std::vector<VolumeEntry> out;
    EXPECT_EQ(volume->list({"WINDOWS", "WIN.INI"}, out), platform::kErrPathNotFound);
    EXPECT_EQ(volume->list({"NOSUCH"}, out), platform::kErrPathNotFound);
}

// A search takes only some entries of a directory: read from disk and from
// the listing the volume keeps of a large directory, it gets the same ones
// that the whole listing holds, in the same order.
TEST_P(FatImageRead, ListsOnlyTheEntriesASearchKeeps) {
    // Every third file starts with K: 100 of K and 200 of D, which makes the directory large.
    for (int i = 0; i < 300; ++i) {
        std::unique_ptr<platform::VolumeFile> file;
        std::string name = (i % 3 == 0 ? "K" : "D") + std::to_string(i) + ".TXT";
        ASSERT_EQ(volume->open({"WINDOWS", name}, OpenMode::create, file), 0) << name;
        file->close();
    }
    platform::Volume::EntryFilter keep = [](const VolumeEntry& e) {
        return e.name[0] == 'K' || e.name == "WIN.INI";
    };
    for (const PathParts& dir : {PathParts{"WINDOWS"}, PathParts{"WINDOWS", "MEDIA"}}) {
        std::vector<VolumeEntry> first, again, all;
        // The order matters: the filtered call comes before this directory is listed whole and is
        // repeated after it, so that both ways of getting the entries are tried.
        ASSERT_EQ(volume->list({.dir = dir, .keep = &keep}, first), 0);
        std::vector<VolumeEntry> whole = list(dir);
        // The expected result is the whole listing with the same filter applied here; erase_if
        // keeps the order of what remains.
        std::erase_if(whole, [&](const VolumeEntry& e) { return !keep(e); });
        ASSERT_EQ(volume->list({.dir = dir, .keep = &keep}, again), 0);
        ASSERT_EQ(volume->list({.dir = dir, .keep = nullptr}, all), 0);
        auto names = [](const std::vector<VolumeEntry>& v) {
            std::vector<std::string> out;
            for (const VolumeEntry& e : v) out.push_back(e.name);
            return out;
        };
        EXPECT_EQ(names(first), names(whole));
        EXPECT_EQ(names(again), names(whole));
        EXPECT_EQ(names(all), names(list(dir)));
    }
    std::vector<VolumeEntry> kept;
    ASSERT_EQ(volume->list({.dir = {"WINDOWS"}, .keep = &keep}, kept), 0);
    // The 100 K files and WIN.INI.
    EXPECT_EQ(kept.size(), 101u);
    std::vector<VolumeEntry> out;
    EXPECT_EQ(volume->list({.dir = {"NOSUCH"}, .keep = &keep}, out), platform::kErrPathNotFound);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatImageRead, ::testing::ValuesIn(kFatKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fattest
