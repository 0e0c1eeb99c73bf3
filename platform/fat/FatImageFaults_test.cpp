// A write that fails at any point leaves fsck.fat nothing worse than lost
// clusters and no other file changed: every writing step is run once per
// image write it makes, with that write failing (alone, or with every write
// after it, as when the disk goes away).
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>

#include "platform/ImageVolume.h"
#include "platform/Machine.h"
#include "platform/base/TestSeams.h"
#include "platform/fat/ImageProbe.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace fattest {
namespace {

using platform::OpenMode;
using platform::PathParts;
namespace seams = platform::seams;
using seams::FileStep;

// Replays a table of writing operations on a fresh image of each FAT kind, first undisturbed and
// then with one disk write made to fail. SetUp builds the image and keeps both its raw bytes and a
// map of its files' contents. A run restores the bytes, opens the drive, arms the fault, does the
// step and closes the drive. The undisturbed run must come first, as its count of writes sets how
// many failing runs follow. After a failing run the image is judged by fsck.fat and by comparing
// its files with the map; the return codes of the operations are ignored.
void writeAll(platform::Volume& v, const PathParts& path, OpenMode mode, const std::string& bytes) {
    std::unique_ptr<platform::VolumeFile> file;
    if (v.open(path, mode, file) != 0) return;
    size_t put = 0;
    // Small pieces give the file code many calls: the 10 bytes added to CONFIG.SYS go in as 4, 4
    // and 2.
    for (size_t at = 0; at < bytes.size(); at += 4)
        if (file->write(bytes.data() + at, std::min<size_t>(4, bytes.size() - at), put) != 0) break;
    // Also reached after a failed write, so that the writes made on closing belong to the step.
    file->close();
}

struct Step {
    const char* name;
    std::function<void(platform::Volume&)> run;
    // Spelled as the probe spells its keys: short names joined by backslashes. A key spelled
    // otherwise would have the step's own file compared with its old content.
    std::set<std::string> mayChange;  // files the step itself touches
};

const Step kSteps[] = {
    {"create",
     [](platform::Volume& v) {
         writeAll(v, {"WINDOWS", "MEDIA", "DING.WAV"}, OpenMode::create, patternBytes(3000, 40));
     },
     {"WINDOWS\\MEDIA\\DING.WAV"}},
    {"replace",
     [](platform::Volume& v) {
         writeAll(v, {"WINDOWS", "EXPLORER.EXE"}, OpenMode::create, patternBytes(2500, 41));
     },
     {"WINDOWS\\EXPLORER.EXE"}},
    {"append",
     [](platform::Volume& v) {
         writeAll(v, {"WINDOWS", "WIN.COM"}, OpenMode::append, patternBytes(3000, 42));
     },
     {"WINDOWS\\WIN.COM"}},
    {"append in place",
     [](platform::Volume& v) { writeAll(v, {"CONFIG.SYS"}, OpenMode::append, "FILES=40\r\n"); },
     {"CONFIG.SYS"}},
    {"remove",
     [](platform::Volume& v) {
         // This file also has a long name, so the removal concerns its long-name entries as well
         // as its chain.
         v.remove({"WINDOWS", "MEDIA", "THEMIC~1.WAV"});
     },
     {"WINDOWS\\MEDIA\\THEMIC~1.WAV"}},
    {"rename",
     [](platform::Volume& v) {
         // A failure may leave the file under the old name or the new one, so both are listed as
         // free to change.
         v.rename({"WINDOWS", "MEDIA", "TADA.WAV"}, {"WINDOWS", "MEDIA", "TADA2.WAV"});
     },
     {"WINDOWS\\MEDIA\\TADA.WAV", "WINDOWS\\MEDIA\\TADA2.WAV"}},
    {"move into a full directory",
     [](platform::Volume& v) {
         v.rename({"WINDOWS", "TEMP", "~DF12AB.TMP"}, {"WINDOWS", "RECENT", "MOVED.TMP"});
     },
     {"WINDOWS\\TEMP\\~DF12AB.TMP", "WINDOWS\\RECENT\\MOVED.TMP"}},
    {"create in a full directory",
     [](platform::Volume& v) {
         writeAll(v, {"WINDOWS", "RECENT", "NEW.LNK"}, OpenMode::create, patternBytes(900, 43));
     },
     {"WINDOWS\\RECENT\\NEW.LNK"}},
};

class FatImageFaults : public ::testing::TestWithParam<FatKind> {
  protected:
    void SetUp() override {
        if (!havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
        image = makeVolume(tree.path("disk.img"), GetParam());
        fillWindowsTree(image, tree.root());
        // RECENT gets exactly one cluster's worth of entries, so that the
        // next entry makes it grow.
        {
            auto v = open();
            // A directory entry takes 32 bytes: a cluster of one sector holds 512 / 32 = 16.
            int perCluster = GetParam().sectorsPerCluster * 512 / 32;
            // Two slots are already taken by "." and "..": with 16 to a cluster, 14 files fill it.
            for (int i = 0; i < perCluster - 2; ++i)
                writeAll(*v, {"WINDOWS", "RECENT", "L" + std::to_string(i) + ".LNK"},
                         OpenMode::create, "x");
            base = probe(*v);
        }
        // Read after the block above has closed its drive, so that the bytes include what closing
        // writes.
        baseBytes = readHostFile(image.file);
    }
    void TearDown() override { platform::resetMachine(); }

    std::unique_ptr<platform::Volume> open() {
        std::string problem;
        auto v = platform::openImageVolume(image.file, problem);
        // EXPECT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(v) << problem;
        return v;
    }
    static std::map<std::string, std::string> probe(platform::Volume& v) {
        platform::fat::ProbeResult r;
        platform::fat::probeVolume(v, r);
        EXPECT_TRUE(r.errors.empty());
        return r.files;
    }
    // Runs step on a fresh copy of the base image; nth > 0 makes that write fail.
    void runOnFreshCopy(const Step& step, int nth, bool sticky) {
        restoreHostFile(image.file, baseBytes);
        // Opened before the fault is armed, so that the failure falls on the step or the closing.
        auto v = open();
        if (nth > 0)
            testsupport::armFault({FileStep::diskWrite, nth, EIO, sticky});
        else
            seams::clearFaults();
        step.run(*v);
        v.reset();  // the drive closes as at the program's end
    }
    void expectOnlyLostClusters(const Step& step, const std::string& context) {
        seams::clearFaults();
        // The checker runs before the drive is opened again, and so judges the image just as the
        // failed run left it.
        FsckReport report = fsck(image, tree.root());
        EXPECT_TRUE(report.atMostLostClusters()) << context << "\n" << report.output;
        auto v = open();
        auto after = probe(*v);
        for (const auto& [name, content] : base) {
            if (step.mayChange.count(name) != 0) continue;
            auto it = after.find(name);
            EXPECT_TRUE(it != after.end() && it->second == content) << context << ": " << name;
        }
        // The other direction: no name may turn up that was neither there before nor belongs to
        // the step.
        for (const auto& [name, content] : after)
            EXPECT_TRUE(base.count(name) != 0 || step.mayChange.count(name) != 0)
                << context << ": " << name;
    }

    testsupport::TempTree tree;
    VolumeAt image;
    std::map<std::string, std::string> base;
    std::string baseBytes;
};

TEST_P(FatImageFaults, EveryFailedWriteLeavesAtMostLostClusters) {
    for (const Step& step : kSteps) {
        runOnFreshCopy(step, 0, false);
        int writes = seams::stepsDone(FileStep::diskWrite);
        FsckReport clean = fsck(image, tree.root());
        EXPECT_TRUE(clean.clean()) << step.name << "\n" << clean.output;
        // With no writes counted the loop below would run nothing and the test would pass without
        // a check.
        ASSERT_GT(writes, 0) << step.name;
        for (int nth = 1; nth <= writes; ++nth) {
            // Twice per write: 10 writes counted make 20 failing runs.
            for (bool sticky : {true, false}) {
                runOnFreshCopy(step, nth, sticky);
                expectOnlyLostClusters(
                    step, std::string(step.name) + ", write " + std::to_string(nth) + " of " +
                              std::to_string(writes) + (sticky ? " and all after" : " alone"));
                // Stops this FAT kind at its first bad point, whose message names the step and the
                // write.
                if (HasFailure()) return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatImageFaults, ::testing::ValuesIn(kFatKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fattest
