// Writing FAT12/16/32 images: what mtools and fsck.fat see afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ImageVolume.h"
#include "platform/Machine.h"
#include "platform/base/TestSeams.h"
#include "platform/fat/DirEntry.h"
#include "platform/fat/ImageProbe.h"
#include "platform/files/Files.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace fattest {
namespace {

using platform::OpenMode;
using platform::PathParts;
using platform::VolumeEntry;
using platform::VolumeFile;

// Writes content through a file opened with mode, chunk bytes per call, as
// the copies of the shell do. Returns the first error (write or close).
int writeThrough(platform::Volume& v, const PathParts& path, OpenMode mode,
                 const std::string& content, size_t chunk = 4, size_t* written = nullptr) {
    std::unique_ptr<VolumeFile> file;
    // A failed open ends here and leaves *written as it was, so a caller that reads it must set it
    // first.
    if (int err = v.open(path, mode, file); err != 0) return err;
    size_t total = 0, put = 0;
    int err = 0;
    // chunk must not be 0, or at would never advance. Empty content skips the loop, and opening
    // and closing alone make the file.
    for (size_t at = 0; at < content.size() && err == 0; at += chunk) {
        err = file->write(content.data() + at, std::min(chunk, content.size() - at), put);
        // Added for a failing call too: on a full disk the last call may have stored part of its
        // chunk.
        total += put;
    }
    if (written != nullptr) *written = total;
    // Closed even after a failed write, since closing finishes the file's entry. The write's error
    // comes first; a close error is returned only when the writes went well.
    int closed = file->close();
    return err != 0 ? err : closed;
}

class FatImageWrite : public ::testing::TestWithParam<FatKind> {
  protected:
    void SetUp() override {
        if (!havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
        // Stops the clock at 16 December 2008, 14:30:17.50, so that the stamps of new files can be
        // compared with a fixed value.
        platform::seams::fixClock({14, 30, 17, 50}, {2008, 12, 16, 2});
        image = makeVolume(tree.path("disk.img"), GetParam());
        fillWindowsTree(image, tree.root());
        reopen();
    }
    void TearDown() override { platform::resetMachine(); }

    void reopen() {
        // The old drive must go before the new one opens: its end writes the FAT still cached and
        // releases the image.
        volume.reset();
        std::string problem;
        volume = platform::openImageVolume(image.file, problem);
        ASSERT_TRUE(volume) << problem;
    }
    // Closes the drive (as the program's end does) and asks fsck.fat.
    FsckReport closeAndCheck() {
        // The checker has to see a finished session. A file still open keeps the volume alive, so
        // callers let go of their files first.
        volume.reset();
        return fsck(image, tree.root());
    }
    // Looks for the exact stored name, in upper case. A missing name gives a default entry and no
    // failure of its own; it is left to the caller's comparisons to notice.
    VolumeEntry entry(const PathParts& dir, const std::string& name) {
        std::vector<VolumeEntry> all;
        EXPECT_EQ(volume->list(dir, all), 0);
        for (const VolumeEntry& e : all)
            if (e.name == name) return e;
        return {};
    }

    testsupport::TempTree tree;
    VolumeAt image;
    // Last of the members, so destroyed first: the drive closes while its image file still exists.
    std::unique_ptr<platform::Volume> volume;
};

TEST_P(FatImageWrite, CreateAppendReplaceRemoveRenameLeaveACleanVolume) {
    std::string ding = patternBytes(70000, 20);
    ASSERT_EQ(writeThrough(*volume, {"WINDOWS", "MEDIA", "ding.wav"}, OpenMode::create, ding), 0);
    VolumeEntry created = entry({"WINDOWS", "MEDIA"}, "DING.WAV");
    EXPECT_EQ(created.attr, 0x20);
    EXPECT_EQ(created.size, 70000);
    // The DOS stamp has no place for hundredths, so the expected one is made from 17 seconds and 0
    // hundredths.
    EXPECT_EQ(created.time, platform::fat::dosStamp({2008, 12, 16, 2}, {14, 30, 17, 0}));
    std::string ini = "[windows]\r\nload=\r\n";
    ASSERT_EQ(writeThrough(*volume, {"WINDOWS", "WIN.INI"}, OpenMode::create, ini, 64), 0);
    // 10 bytes after the 29 already there: the result fits in the file's first sector.
    ASSERT_EQ(writeThrough(*volume, {"CONFIG.SYS"}, OpenMode::append, "FILES=40\r\n"), 0);
    std::string more = patternBytes(5000, 21);
    ASSERT_EQ(writeThrough(*volume, {"WINDOWS", "EXPLORER.EXE"}, OpenMode::append, more), 0);
    ASSERT_EQ(writeThrough(*volume, {"EMPTY.TXT"}, OpenMode::create, ""), 0);
    // An empty FAT file owns no cluster, so this append has to allocate the first one and enter it
    // in the directory.
    ASSERT_EQ(writeThrough(*volume, {"EMPTY.TXT"}, OpenMode::append, "abc"), 0);
    ASSERT_EQ(volume->remove({"WINDOWS", "MEDIA", "THEMIC~1.WAV"}), 0);
    ASSERT_EQ(volume->rename({"WINDOWS", "MEDIA", "TADA.WAV"}, {"WINDOWS", "MEDIA", "tada2.wav"}),
              0);
    ASSERT_EQ(
        volume->rename({"WINDOWS", "TEMP", "~DF12AB.TMP"}, {"WINDOWS", "RECENT", "MOVED.TMP"}), 0);
    // Renames a directory; the read of TIF/index.htm further down shows that its contents are
    // still reached.
    ASSERT_EQ(volume->rename({"WINDOWS", "TEMPOR~1"}, {"WINDOWS", "TIF"}), 0);

    FsckReport report = closeAndCheck();
    EXPECT_TRUE(report.clean()) << report.output;
    EXPECT_EQ(mtype(image, "::/WINDOWS/MEDIA/DING.WAV"), ding);
    EXPECT_EQ(mtype(image, "::/WINDOWS/WIN.INI"), ini);
    EXPECT_EQ(mtype(image, "::/CONFIG.SYS"), "DEVICE=C:\\WINDOWS\\HIMEM.SYS\r\nFILES=40\r\n");
    EXPECT_EQ(mtype(image, "::/WINDOWS/EXPLORER.EXE"), patternBytes(9000, 4) + more);
    EXPECT_EQ(mtype(image, "::/WINDOWS/MEDIA/TADA2.WAV"), patternBytes(3000, 5));
    EXPECT_EQ(mtype(image, "::/WINDOWS/RECENT/MOVED.TMP"), patternBytes(5000, 10));
    EXPECT_EQ(mtype(image, "::/WINDOWS/TIF/index.htm"), patternBytes(700, 8));
    // A rename keeps the entry's slot, so TADA2.WAV still stands before CHIMES.WAV. DING.WAV was
    // made before THEMIC~1.WAV was removed and so could not take the slots freed by it.
    EXPECT_EQ(mdirShortNames(image, "::/WINDOWS/MEDIA"),
              (std::vector<std::string>{".", "..", "TADA2.WAV", "CHIMES.WAV", "DING.WAV"}));
    // No long name survives its file (mdir would show it beside the short one).
    std::string listing = shellOutput("mdir -a " + image.mtools() + " ::/WINDOWS/MEDIA");
    EXPECT_EQ(listing.find("Microsoft"), std::string::npos) << listing;
    EXPECT_EQ(mtype(image, "::/IO.SYS"), patternBytes(400, 1));
    EXPECT_EQ(mtype(image, "::/EMPTY.TXT"), "abc");
    if (GetParam().bits == 32) {
        // FSInfo is kept right, not left unknown (fsck checks the number).
        std::string disk = readHostFile(image.file);
        uint32_t count = 0;
        // The FSInfo sector follows the boot sector and holds the free count at offset 488: bytes
        // 1000 to 1003 of the image, low byte first.
        for (int i = 0; i < 4; ++i)
            count |= uint32_t{static_cast<uint8_t>(disk[512 + 488 + i])} << (8 * i);
        EXPECT_NE(count, 0xFFFFFFFFu);
    }
}

TEST_P(FatImageWrite, DirectoriesGrowAndTheFixedRootFillsUp) {
    // With "." and ".." this makes 152 entries of 32 bytes, 4864 in all or nine and a half
    // sectors.
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(writeThrough(*volume, {"WINDOWS", "RECENT", "F" + std::to_string(i) + ".LNK"},
                               OpenMode::create, std::to_string(i)),
                  0)
            << i;
    int made = 0, error = 0;
    // made also counts the attempt that fails: with 58 free slots, files R0 to R57 succeed, R58 is
    // refused and made ends at 59.
    for (; made < 100 && error == 0; ++made)
        error = writeThrough(*volume, {"R" + std::to_string(made) + ".TXT"}, OpenMode::create, "x");
    if (GetParam().bits == 32) {
        // A FAT32 root is a cluster chain like other directories and grows, so all 100 files fit.
        EXPECT_EQ(error, 0);
    } else {
        EXPECT_EQ(error, platform::kErrAccessDenied);
        EXPECT_EQ(made, 64 - 6 + 1);  // 64 root slots; label, 4 files and WINDOWS were there
    }
    FsckReport report = closeAndCheck();
    EXPECT_TRUE(report.clean()) << report.output;
    std::vector<std::string> recent = mdirShortNames(image, "::/WINDOWS/RECENT");
    ASSERT_EQ(recent.size(), 152u);
    // The first two places are "." and "..", so file number n stands at n + 2.
    EXPECT_EQ(recent[2], "F0.LNK");
    EXPECT_EQ(recent[151], "F149.LNK");
    EXPECT_EQ(mtype(image, "::/WINDOWS/RECENT/F149.LNK"), "149");
}

TEST_P(FatImageWrite, RemovesOneAfterAnotherSeeEveryOtherChangeOfTheirDirectory) {
    const PathParts recent{"WINDOWS", "RECENT"};
    // Takes a copy of the directory's path for each name, so that recent itself stays as it is.
    auto at = [&recent](const std::string& name) {
        PathParts path = recent;
        path.push_back(name);
        return path;
    };
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(writeThrough(*volume, at("F" + std::to_string(i) + ".LNK"), OpenMode::create,
                               std::to_string(i)),
                  0);
    platform::FileIdentity identity;
    for (int i = 0; i < 120; ++i) {
        std::string name = "F" + std::to_string(i) + ".LNK";
        ASSERT_EQ(volume->identify(at(name), identity), 0) << name;
        // Lookups before and after surround the remove: a directory kept in memory from the last
        // remove must agree with what other calls find.
        ASSERT_EQ(volume->remove(at(name)), 0) << name;
        EXPECT_EQ(volume->identify(at(name), identity), platform::kErrFileNotFound) << name;
        // A failed remove forgets what it kept: not right before the other changes.
        if (i % 10 == 5) {
            EXPECT_EQ(volume->remove(at(name)), platform::kErrFileNotFound) << name;
        }
        if (i == 30) {  // a new file in a slot freed before
            // By now F0 to F30 are gone, so 31 slots are free.
            ASSERT_EQ(writeThrough(*volume, at("NEW.LNK"), OpenMode::create, "new"), 0);
            EXPECT_EQ(volume->identify(at("NEW.LNK"), identity), 0);
        }
        if (i == 50) {
            // F149.LNK lies outside the range being removed, F0 to F119, so it must still be there
            // under its new name at the end.
            ASSERT_EQ(volume->rename(at("F149.LNK"), at("G149.LNK")), 0);
            EXPECT_EQ(volume->identify(at("F149.LNK"), identity), platform::kErrFileNotFound);
            EXPECT_EQ(volume->identify(at("G149.LNK"), identity), 0);
        }
        if (i == 70) {  // grows to a second cluster, its entry written on close
            // F100.LNK is removed 30 rounds later. That remove has to work from the entry as
            // rewritten here, with its longer chain, or fsck.fat would find lost clusters.
            ASSERT_EQ(writeThrough(*volume, at("F100.LNK"), OpenMode::append,
                                   patternBytes(9000, 30), 4096),
                      0);
        }
    }
    ASSERT_EQ(volume->remove(at("NEW.LNK")), 0);
    FsckReport report = closeAndCheck();
    EXPECT_TRUE(report.clean()) << report.output;
    std::vector<std::string> expected{".", ".."};
    // F0 to F119 were removed, which leaves F120 to F148, 29 files. The renamed one comes last
    // because it kept its slot.
    for (int i = 120; i < 149; ++i) expected.push_back("F" + std::to_string(i) + ".LNK");
    expected.push_back("G149.LNK");
    EXPECT_EQ(mdirShortNames(image, "::/WINDOWS/RECENT"), expected);
    EXPECT_EQ(mtype(image, "::/WINDOWS/RECENT/G149.LNK"), "149");
}

TEST_P(FatImageWrite, RefusesWhatDosRefuses) {
    std::unique_ptr<VolumeFile> open;
    // Stays open for writing while the table below is built, so that the cases on CONFIG.SYS meet
    // an open file.
    ASSERT_EQ(volume->open({"CONFIG.SYS"}, OpenMode::append, open), 0);
    // The calls run while the table is initialised, from top to bottom, and the loop afterwards
    // compares their results. 5 is access denied, 3 path not found and 2 file not found. A last
    // part that is no 8.3 name gives 3 when creating, whereas opening it for reading gives file
    // not found.
    const struct {
        const char* what;
        int got;
        int want;
    } cases[] = {
        {"replace read-only",
         writeThrough(*volume, {"WINDOWS", "SYSTEM.INI"}, OpenMode::create, "x"), 5},
        {"append read-only", writeThrough(*volume, {"IO.SYS"}, OpenMode::append, "x"), 5},
        {"remove read-only", volume->remove({"WINDOWS", "SYSTEM.INI"}), 5},
        {"remove directory", volume->remove({"WINDOWS", "MEDIA"}), 5},
        {"create over directory", writeThrough(*volume, {"WINDOWS"}, OpenMode::create, "x"), 5},
        {"remove open file", volume->remove({"CONFIG.SYS"}), 5},
        {"rename open file", volume->rename({"CONFIG.SYS"}, {"CONFIG.OLD"}), 5},
        {"second writer", writeThrough(*volume, {"CONFIG.SYS"}, OpenMode::create, "x"), 5},
        {"rename onto file", volume->rename({"AUTOEXEC.BAT"}, {"WINDOWS", "..", "IO.SYS"}), 3},
        {"rename onto existing", volume->rename({"AUTOEXEC.BAT"}, {"MSDOS.SYS"}), 5},
        {"rename to itself", volume->rename({"AUTOEXEC.BAT"}, {"autoexec.bat"}), 5},
        {"move a directory", volume->rename({"WINDOWS", "MEDIA"}, {"MEDIA"}), 5},
        {"rename missing", volume->rename({"NOSUCH.BAT"}, {"X.BAT"}), 2},
        {"remove missing", volume->remove({"WINDOWS", "NOSUCH.TXT"}), 2},
        {"append missing", writeThrough(*volume, {"NOSUCH.TXT"}, OpenMode::append, "x"), 2},
        {"create in missing dir", writeThrough(*volume, {"NODIR", "A.TXT"}, OpenMode::create, "x"),
         3},
        {"create wildcard", writeThrough(*volume, {"A*.TXT"}, OpenMode::create, "x"), 3},
        {"create long name", writeThrough(*volume, {"LONGERNAME.TXT"}, OpenMode::create, "x"), 3},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(open->close(), 0);
    open.reset();  // the volume is let go of only when its last file is
    FsckReport report = closeAndCheck();
    EXPECT_TRUE(report.clean()) << report.output;
    // The refused replace must not have emptied the file before it was turned down.
    EXPECT_EQ(mtype(image, "::/WINDOWS/SYSTEM.INI"), "[boot]\r\nshell=Explorer.exe\r\n");
}

TEST_P(FatImageWrite, AFullDiskStopsTheWriteAndKeepsWhatFitted) {
    // As many bytes as all the sectors together; the FATs and directories take their share, so it
    // cannot fit.
    std::string huge = patternBytes(GetParam().sectors * 512, 30);
    size_t written = 0;
    EXPECT_EQ(writeThrough(*volume, {"HUGE.BIN"}, OpenMode::create, huge, 4096, &written),
              platform::kErrDiskWrite);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, huge.size());
    FsckReport report = closeAndCheck();
    EXPECT_TRUE(report.clean()) << report.output;
    // written must agree to the byte with what the image holds, including the part of the last
    // chunk that was stored.
    EXPECT_EQ(mtype(image, "::/HUGE.BIN"), huge.substr(0, written));
    reopen();
    EXPECT_EQ(volume->remove({"HUGE.BIN"}), 0);
    // Fits only because the remove gave the clusters back: the disk was full before it.
    EXPECT_EQ(writeThrough(*volume, {"SMALL.BIN"}, OpenMode::create, patternBytes(10000, 31)), 0);
    report = closeAndCheck();
    EXPECT_TRUE(report.clean()) << report.output;
}

// A FAT32 volume may switch mirroring off and name its second FAT as the
// one in use: that one is read, and both stay equal for fsck.fat.
class FatImageWriteFat32 : public FatImageWrite {};

TEST_P(FatImageWriteFat32, AVolumeWithoutMirroringReadsItsActiveFat) {
    // Closed first, as the image file is patched behind the drive's back.
    volume.reset();
    std::string disk = readHostFile(image.file);
    // The low byte of the FAT32 flags at offset 40: 0x80 turns mirroring off and the low four
    // bits, here 1, name the active FAT counting from 0. The backup boot sector in sector 6 gets
    // the same value, so that the two agree.
    for (size_t bootSector : {size_t{0}, size_t{6 * 512}}) disk[bootSector + 40] = '\x81';
    writeHostFile(image.file, disk);
    reopen();
    ASSERT_EQ(
        writeThrough(*volume, {"WINDOWS", "NEW.TXT"}, OpenMode::create, patternBytes(5000, 60)), 0);
    ASSERT_EQ(volume->remove({"WINDOWS", "EXPLORER.EXE"}), 0);
    FsckReport report = closeAndCheck();
    EXPECT_TRUE(report.clean()) << report.output;
    EXPECT_EQ(mtype(image, "::/WINDOWS/NEW.TXT"), patternBytes(5000, 60));
    // Reading follows the active (second) FAT: a chain broken only in the
    // first copy reads whole.
    disk = readHostFile(image.file);
    // The reserved sectors, a little-endian number at offset 14, end where the first FAT begins.
    // The sectors per FAT stand at offset 36.
    uint32_t reserved = static_cast<uint8_t>(disk[14]) | static_cast<uint8_t>(disk[15]) << 8;
    uint32_t fatSectors = 0;
    for (int i = 0; i < 4; ++i)
        fatSectors |= uint32_t{static_cast<uint8_t>(disk[36 + i])} << (8 * i);
    // Fills the whole first FAT with zeros, which mean free clusters, so a read that followed it
    // would find no chain. The replacement is as long as what it replaces, so nothing after it
    // shifts.
    disk.replace(reserved * 512, fatSectors * 512, std::string(fatSectors * 512, '\0'));
    writeHostFile(image.file, disk);
    reopen();
    platform::fat::ProbeResult walk;
    platform::fat::probeVolume(*volume, walk);
    EXPECT_TRUE(walk.errors.empty());
    EXPECT_EQ(walk.files["WINDOWS\\NEW.TXT"], patternBytes(5000, 60));
}

// The clean-shutdown mark, as fsck.fat reads it: set from the first write of
// a session to its end, and left behind by a session that did not end well.
TEST_P(FatImageWrite, TheVolumeIsMarkedInUseFromTheFirstWriteToTheEnd) {
    bool hasMark = GetParam().bits != 12;  // FAT12 has no clean-shutdown bit
    std::vector<VolumeEntry> all;
    // Reads with the drive open and stays open for the check, to show that a session without
    // writes sets no mark.
    ASSERT_EQ(volume->list({"WINDOWS"}, all), 0);
    EXPECT_TRUE(fsck(image, tree.root()).clean()) << "reading marks nothing";
    ASSERT_EQ(writeThrough(*volume, {"WINDOWS", "NEW.TXT"}, OpenMode::create, "abc"), 0);
    // Checked with the drive still open: the mark has to be on the disk by now, not just in
    // memory.
    FsckReport during = fsck(image, tree.root());
    EXPECT_EQ(during.dirty(), hasMark) << during.output;
    // Apart from the mark the volume is already in order, since the file has been closed.
    EXPECT_TRUE(hasMark ? during.cleanButMarked() : during.clean()) << during.output;
    FsckReport after = closeAndCheck();
    EXPECT_TRUE(after.clean()) << after.output;
}

TEST_P(FatImageWrite, AFailedWriteLeavesTheVolumeMarkedForACheck) {
    // The third write of the copy fails; the session then ends as usual.
    testsupport::armFault({platform::seams::FileStep::diskWrite, 3, EIO, false});
    EXPECT_NE(writeThrough(*volume, {"WINDOWS", "NEW.TXT"}, OpenMode::create,
                           patternBytes(5000, 61), 512),
              0);
    platform::seams::clearFaults();
    // A later write that succeeds, and an ordinary end, must not clear the mark the failure left.
    ASSERT_EQ(writeThrough(*volume, {"WINDOWS", "LATER.TXT"}, OpenMode::create, "abc"), 0);
    FsckReport report = closeAndCheck();
    EXPECT_EQ(report.dirty(), GetParam().bits != 12) << report.output;
    EXPECT_TRUE(report.atMostLostClusters()) << report.output;
    EXPECT_EQ(mtype(image, "::/WINDOWS/LATER.TXT"), "abc");
}

TEST_P(FatImageWrite, AKilledSessionLeavesTheMarkAndTheNextOneSaysSo) {
    if (GetParam().bits == 12) GTEST_SKIP() << "FAT12 has no clean-shutdown bit";
    // Let go of before the fork, so that the child opens the image by itself and inherits no open
    // drive.
    volume.reset();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed in the middle of a copy: nothing of the program's end runs.
        std::string problem;
        auto v = platform::openImageVolume(image.file, problem);
        std::unique_ptr<VolumeFile> file;
        size_t put = 0;
        std::string part = patternBytes(3000, 62);
        // The file is never closed and _exit runs no destructors, so neither the file's closing
        // nor the drive's end takes place.
        if (v && v->open({"WINDOWS", "BIG.BIN"}, OpenMode::create, file) == 0)
            file->write(part.data(), part.size(), put);
        ::_exit(put == part.size() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child ends with 0 only when all 3000 bytes were taken; otherwise there was no copy to
    // interrupt.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    FsckReport killed = fsck(image, tree.root());
    EXPECT_TRUE(killed.dirty()) << killed.output;
    EXPECT_TRUE(killed.atMostLostClusters()) << killed.output;

    // Said once, and the drive still works; the mark is left for the check.
    ::testing::internal::CaptureStderr();
    reopen();
    std::string said = ::testing::internal::GetCapturedStderr();
    // Compared whole, so a second message or any other output would fail here.
    EXPECT_EQ(said, "torvenil: " + image.file +
                        ": the volume is marked as not shut down cleanly: check it with "
                        "fsck.fat\n");
    EXPECT_EQ(writeThrough(*volume, {"WINDOWS", "NEW.TXT"}, OpenMode::create, "abc"), 0);
    FsckReport after = closeAndCheck();
    // Still marked after a session that ended well: a mark found at opening is not this session's
    // to clear.
    EXPECT_TRUE(after.dirty()) << after.output;
    EXPECT_EQ(mtype(image, "::/WINDOWS/NEW.TXT"), "abc");

    // Once the checker has cleared it, nothing is said.
    shell("fsck.fat -a '" + image.file + "' >/dev/null");
    ::testing::internal::CaptureStderr();
    reopen();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_P(FatImageWrite, AnImageThatChangedSizeUnderTheDriveRefusesWrites) {
    struct {
        const char* what;
        long change;  // bytes added to the file's end (negative: cut off)
    } const cases[] = {{"shortened", -65536}, {"grown", 1 << 20}};
    for (const auto& c : cases) {
        reopen();
        std::vector<VolumeEntry> all;
        // Makes the drive read the volume at its true size before the file is changed.
        ASSERT_EQ(volume->list({"WINDOWS"}, all), 0) << c.what;
        off_t was = static_cast<off_t>(readHostFile(image.file).size());
        // Another program, in spite of the locks.
        ASSERT_EQ(::truncate(image.file.c_str(), was + c.change), 0) << c.what;
        EXPECT_EQ(writeThrough(*volume, {"WINDOWS", "NEW.TXT"}, OpenMode::create, "abc"),
                  platform::kErrDiskWrite)
            << c.what;
        // A write beyond the cut would lengthen the file again, so an unchanged size shows that
        // none took place there.
        EXPECT_EQ(readHostFile(image.file).size(), static_cast<size_t>(was + c.change))
            << c.what << ": the file must not regrow";
        // Closed while the size is still wrong, so that the end of the session meets the changed
        // file too. Only then is the old length restored; after the shortened case the last 65536
        // bytes are zeros.
        volume.reset();
        ASSERT_EQ(::truncate(image.file.c_str(), was), 0);
    }
    // Cut in the middle of a copy: the copy fails, its file stays empty.
    reopen();
    off_t was = static_cast<off_t>(readHostFile(image.file).size());
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(volume->open({"BIG.BIN"}, OpenMode::create, file), 0);
    std::string chunk = patternBytes(512, 63);
    size_t put = 0;
    // The first 512 bytes go in while the size is right, so the cut falls into a copy already
    // under way.
    ASSERT_EQ(file->write(chunk.data(), chunk.size(), put), 0);
    ASSERT_EQ(::truncate(image.file.c_str(), was - 65536), 0);
    int err = 0;
    // At most 2048 chunks of 512 bytes, 1 MiB. If none of them reports the cut, closing the file
    // has to.
    for (int i = 0; i < 2048 && err == 0; ++i) err = file->write(chunk.data(), chunk.size(), put);
    if (err == 0) err = file->close();
    EXPECT_EQ(err, platform::kErrDiskWrite);
    // The file goes before the volume, since an open file would keep the volume alive past its
    // reset.
    file.reset();
    volume.reset();
    ASSERT_EQ(::truncate(image.file.c_str(), was), 0);
    // The new entry never got the clusters written behind the cut.
    EXPECT_EQ(mtype(image, "::/BIG.BIN"), "");
    EXPECT_TRUE(fsck(image, tree.root()).atMostLostClusters());
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatImageWrite, ::testing::ValuesIn(kFatKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the FAT32 kind, as the flags and FAT size patched above are laid out this way in its boot
// sector alone. The tests of the base class are not run again under this name: gtest ties a TEST_P
// to the suite it names.
INSTANTIATE_TEST_SUITE_P(Kinds, FatImageWriteFat32, ::testing::Values(kFatKinds[2]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fattest
