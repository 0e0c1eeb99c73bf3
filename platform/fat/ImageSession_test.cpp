// The same Windows tree as a host directory and as an image: every command
// of a session shows the same screen, leaves the same files, and fsck.fat
// agrees with the image afterwards. The image's directories are filled in
// sorted order, so that its on-disk order is the host drive's sorted order.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/Files.h"
#include "platform/HostVolume.h"
#include "platform/ImageVolume.h"
#include "platform/ShortNames.h"
#include "platform/fat/ImageFile.h"
#include "platform/fat/ImageFixtures.h"
#include "platform/fat/ImageProbe.h"
#include "tests/Session.h"
#include "tests/TempTree.h"

namespace fattest {
namespace {

namespace fs = std::filesystem;
using platform::PathParts;
using platform::VolumeEntry;

std::string hostPathOf(const std::string& root, const std::vector<std::string>& hostNames) {
    std::string path = root;
    for (const std::string& n : hostNames) path += "/" + n;
    return path;
}

// mattrib flags for a host file's user.DOSATTRIB, or "".
std::string attribFlags(const std::string& path) {
    char text[16] = {};
    ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
    if (n <= 2) return "";
    unsigned attr = static_cast<unsigned>(
        std::stoul(std::string(text + 2, static_cast<size_t>(n) - 2), nullptr, 16));
    std::string flags;
    if (attr & 0x01) flags += " +r";
    if (attr & 0x02) flags += " +h";
    if (attr & 0x04) flags += " +s";
    if (!(attr & 0x20)) flags += " -a";
    return flags;
}

// Copies the host drive at root into the image, directory by directory in
// the order the host drive lists them, with attributes and time stamps.
void copyInListedOrder(platform::Volume& host, const std::string& root, const VolumeAt& image,
                       const PathParts& dir, const std::vector<std::string>& hostDir) {
    std::vector<VolumeEntry> entries;
    ASSERT_EQ(host.list(dir, entries), 0);
    for (const VolumeEntry& e : entries) {
        if (e.name == "." || e.name == "..") continue;
        std::vector<std::string> hostPath = hostDir;
        hostPath.push_back(e.longName.empty() ? e.name : e.longName);
        std::string source = hostPathOf(root, hostPath);
        std::string target = "'::" + hostPathOf("", hostPath) + "'";
        if (e.attr & platform::kAttrDirectory) {
            shellOutput("mmd " + image.mtools() + " " + target);
        } else {
            shellOutput("mcopy -m " + image.mtools() + " '" + source + "' " + target);
        }
        if (std::string flags = attribFlags(source); !flags.empty())
            shellOutput("mattrib " + image.mtools() + flags + " " + target);
        if (e.attr & platform::kAttrDirectory) {
            PathParts sub = dir;
            sub.push_back(e.name);
            copyInListedOrder(host, root, image, sub, hostPath);
        }
    }
}

class ImageSession : public ::testing::TestWithParam<FatKind> {
  protected:
    void SetUp() override {
        if (!havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
        std::string makeSample =
            (fs::read_symlink("/proc/self/exe").parent_path() / "make_sample").string();
        ASSERT_EQ(std::system(("'" + makeSample + "' '" + sample.root() + "'").c_str()), 0);
        image = makeVolume(scratch.path("disk.img"), GetParam());
        std::string problem;
        auto host = platform::openHostVolume(sample.path("C"), problem);
        ASSERT_TRUE(host) << problem;
        copyInListedOrder(*host, sample.path("C"), image, {}, {});
        shellOutput("cp -R '" + sample.path("work") + "' '" + scratch.path("work") + "'");
    }

    testsupport::SessionResult run(const std::string& drive, const std::string& work,
                                   const std::string& input = kInput) {
        testsupport::SessionSetup setup;
        setup.drives = {{'C', drive}};
        setup.workDir = work;
        setup.input = input;
        return testsupport::runSession(setup);
    }
    std::map<std::string, std::string> filesOf(platform::Volume& v) {
        platform::fat::ProbeResult r;
        platform::fat::probeVolume(v, r);
        EXPECT_TRUE(r.errors.empty());
        return r.files;
    }

    // Runs input (then exit) on a fresh copy of the image and the working
    // directory; from image write nth on (0: none) every write fails.
    // Returns the image writes the session made.
    int runWithFault(const char* input, const fs::path& pristine, const std::string& imageBytes,
                     int nth) {
        namespace seams = platform::fat::seams;
        const fs::path work = scratch.path("work");
        restoreHostFile(image.file, imageBytes);
        fs::remove_all(work);
        fs::copy(pristine, work, fs::copy_options::recursive);
        testsupport::SessionSetup setup;
        setup.drives = {{'C', image.file}};
        setup.workDir = work.string();
        setup.input = std::string(input) + "exit\r";
        if (nth > 0) {
            seams::failImageWrite(nth, true);
        } else {
            seams::clearImageFaults();
        }
        testsupport::runSession(setup);
        int writes = seams::imageWritesDone();
        seams::clearImageFaults();
        return writes;
    }

    static constexpr const char* kInput =
        "dir/media\rdir/cursors\rdir/commands\ranalyze/startup\r\r\rsize\rrefresh\r"
        "add/c:\\autoexec.bat/auto.bat/media\rremove/tada.wav/media\rlog\rundo/22\r"
        "remove/chimes.wav/media\rremove/junk\rremove/recent\rremove/history\rwash\r"
        "list\rlog\rexit\r";
    testsupport::TempTree sample;   // make_sample's C and work
    testsupport::TempTree scratch;  // the image and its own working directory
    VolumeAt image;
};

TEST_P(ImageSession, HostDirectoryAndImageGiveTheSameSessionAndFiles) {
    std::string problem;
    auto hostBefore = platform::openHostVolume(sample.path("C"), problem);
    auto imageBefore = platform::openImageVolume(image.file, problem);
    ASSERT_TRUE(hostBefore && imageBefore) << problem;
    for (const PathParts& dir :
         {PathParts{}, PathParts{"WINDOWS"}, PathParts{"WINDOWS", "SENDTO"},
          PathParts{"WINDOWS", "TEMPOR~1"}, PathParts{"WINDOWS", "COOKIES"}}) {
        std::vector<VolumeEntry> a, b;
        ASSERT_EQ(hostBefore->list(dir, a), 0);
        ASSERT_EQ(imageBefore->list(dir, b), 0);
        std::vector<std::string> namesA, namesB;
        for (const VolumeEntry& e : a) namesA.push_back(e.name + "/" + std::to_string(e.attr));
        for (const VolumeEntry& e : b)
            if (!(e.attr & platform::kAttrVolume))
                namesB.push_back(e.name + "/" + std::to_string(e.attr));
        ASSERT_EQ(namesA, namesB) << "the image must hold the host drive in its order";
    }
    hostBefore.reset();
    imageBefore.reset();

    testsupport::SessionResult onHost = run(sample.path("C"), sample.path("work"));
    testsupport::SessionResult onImage = run(image.file, scratch.path("work"));
    EXPECT_EQ(onImage.exitCode, onHost.exitCode);
    EXPECT_EQ(onImage.lines(), onHost.lines());
    EXPECT_TRUE(onHost.hasLine(" Removed tada.wav completly (27344bytes)"));

    FsckReport report = fsck(image, scratch.root());
    EXPECT_TRUE(report.clean()) << report.output;
    auto hostAfter = platform::openHostVolume(sample.path("C"), problem);
    auto imageAfter = platform::openImageVolume(image.file, problem);
    ASSERT_TRUE(hostAfter && imageAfter) << problem;
    std::map<std::string, std::string> imageFiles = filesOf(*imageAfter);
    EXPECT_EQ(imageFiles, filesOf(*hostAfter));
    EXPECT_EQ(imageFiles.count("WINDOWS\\MEDIA\\CHIMES.WAV"), 0u);  // removed, kept in work
    EXPECT_EQ(imageFiles.count("WINDOWS\\MEDIA\\TADA.WAV"), 1u);    // removed and taken back
    for (const char* kept : {"CHIMES.WAV", "torvenil.log", "torvenil.his"})
        EXPECT_EQ(readHostFile(scratch.path(std::string("work/") + kept)),
                  readHostFile(sample.path(std::string("work/") + kept)))
            << kept;
}

// Each writing command, with the image write number n failing (and every
// write after it, as when the disk goes away), for every n the command makes.
TEST_P(ImageSession, AFailedWriteInAnyCommandLeavesAtMostLostClusters) {
    const struct {
        const char* input;
        const char* touches;  // the only folder, or file, whose files may change
    } commands[] = {
        {"add/c:\\autoexec.bat/auto.bat/media\r", "WINDOWS\\MEDIA\\AUTO.BAT"},
        {"remove/tada.wav/media\rundo/22\r", "WINDOWS\\MEDIA\\TADA.WAV"},
        {"remove/junk\r", "WINDOWS\\TEMP"},
        {"remove/recent\r", "WINDOWS\\RECENT\\"},
        {"remove/history\r", "WINDOWS\\HISTORY\\"},
        {"wash\r", "WINDOWS\\WIN.INI"},
    };
    std::string problem;
    auto probe = [&] {
        auto v = platform::openImageVolume(image.file, problem);
        EXPECT_TRUE(v) << problem;
        return v ? filesOf(*v) : std::map<std::string, std::string>{};
    };
    run(image.file, scratch.path("work"), "exit\r");  // writes the system list only
    const std::map<std::string, std::string> before = probe();
    const std::string imageBytes = readHostFile(image.file);
    const fs::path work = scratch.path("work"), pristine = scratch.path("pristine");
    fs::copy(work, pristine, fs::copy_options::recursive);
    for (const auto& c : commands) {
        int writes = runWithFault(c.input, pristine, imageBytes, 0);
        EXPECT_GT(writes, 0) << c.input;
        for (int nth = 1; nth <= writes; ++nth) {
            runWithFault(c.input, pristine, imageBytes, nth);
            std::string context =
                std::string(c.input) + " failing from write " + std::to_string(nth);
            FsckReport report = fsck(image, scratch.root());
            EXPECT_TRUE(report.atMostLostClusters()) << context << "\n" << report.output;
            std::map<std::string, std::string> after = probe();
            for (const auto& [name, content] : before) {
                if (name.rfind(c.touches, 0) == 0) continue;
                auto it = after.find(name);
                EXPECT_TRUE(it != after.end() && it->second == content) << context << ": " << name;
            }
            for (const auto& [name, content] : after)
                EXPECT_TRUE(before.count(name) != 0 || name.rfind(c.touches, 0) == 0)
                    << context << ": " << name;
            if (HasFailure()) return;
        }
    }
}

// A wash that fails (a file step on a full disk, or the image's writes from
// write n on, as when the disk goes away), then a second wash once writes
// work again: WIN.INI ends washed, and is never left cut.
TEST_P(ImageSession, ASecondWashAfterAFailedOneNeverCutsWinIni) {
    using platform::seams::FileStep;
    const std::string winIni = "WINDOWS\\WIN.INI";
    auto winIniNow = [&] {
        std::string problem;
        auto v = platform::openImageVolume(image.file, problem);
        EXPECT_TRUE(v) << problem;
        return v ? filesOf(*v)[winIni] : std::string{};
    };
    run(image.file, scratch.path("work"), "exit\r");  // writes the system list only
    const std::string original = winIniNow();
    const std::string imageBytes = readHostFile(image.file);
    const fs::path work = scratch.path("work"), pristine = scratch.path("pristine");
    fs::copy(work, pristine, fs::copy_options::recursive);
    const int imageWrites = runWithFault("wash\r", pristine, imageBytes, 0);
    const std::string washed = winIniNow();
    ASSERT_NE(washed, original);
    testsupport::SessionSetup full;
    full.drives = {{'C', image.file}};
    full.workDir = work.string();
    full.input = "wash\rexit\r";
    const std::vector<int> steps = testsupport::runSession(full).fileSteps;

    int cut = 0;
    auto retryAndCheck = [&](const std::string& context) {
        const std::string left = winIniNow();
        if (left != original && left != washed) ++cut;
        testsupport::SessionResult retry = run(image.file, work.string(), "wash\rexit\r");
        EXPECT_EQ(retry.exitCode, 0) << context << retry.output;
        EXPECT_EQ(winIniNow(), washed) << context;
        EXPECT_FALSE(fs::exists(work / "___wash")) << context;
        EXPECT_TRUE(fsck(image, scratch.root()).atMostLostClusters()) << context;
    };
    for (FileStep kind : {FileStep::create, FileStep::write, FileStep::close}) {
        for (int nth = 1; nth <= steps.at(static_cast<size_t>(kind)); ++nth) {
            runWithFault("", pristine, imageBytes, 0);  // a fresh image and work
            testsupport::SessionSetup faulty = full;
            faulty.faults = {{kind, nth, ENOSPC}};
            EXPECT_NE(testsupport::runSession(faulty).exitCode, 0);
            retryAndCheck("file step " + std::to_string(static_cast<int>(kind)) + " #" +
                          std::to_string(nth));
            if (HasFailure()) return;
        }
    }
    for (int nth = 1; nth <= imageWrites; ++nth) {
        runWithFault("wash\r", pristine, imageBytes, nth);
        retryAndCheck("image writes failing from " + std::to_string(nth));
        if (HasFailure()) return;
    }
    EXPECT_GT(cut, 0);  // some failure did leave WIN.INI cut, and it was mended
}

// Names stored on the image with code page 437 letters beyond ASCII: dir
// shows them, and each can be typed back as shown or with small letters.
TEST_P(ImageSession, StoredNamesBeyondAsciiCanBeTypedBack) {
    const struct {
        const char* placeholder;  // copied in under this name, then patched
        std::string stored;       // the 11 bytes of the directory entry
        const char* listed;       // as dir shows it (UTF-8)
        const char* typed;
    } cases[] = {
        {"QCOLE.WAV",
         "\x90"
         "COLE   WAV",
         "ÉCOLE.WAV", "école.wav"},
        {"QTE.WAV",
         "\x90"
         "TE     WAV",
         "ÉTE.WAV", "ÉTE.WAV"},
        {"QBER.WAV",
         "\x9A"
         "BER    WAV",
         "ÜBER.WAV", "über.wav"},
        {"NQ.WAV", "N\xA5      WAV", "NÑ.WAV", "nñ.wav"},
    };
    std::string input = "dir/media\r";
    for (const auto& c : cases) {
        writeHostFile(scratch.path(c.placeholder), "sound");
        shellOutput("mcopy " + image.mtools() + " '" + scratch.path(c.placeholder) +
                    "' ::/WINDOWS/MEDIA/" + c.placeholder);
        input += "remove/" + std::string(c.typed) + "/media\r";
    }
    std::string bytes = readHostFile(image.file);
    for (const auto& c : cases) {
        std::string packed = platform::shortnames::elevenCharForm(c.placeholder);
        size_t at = bytes.find(packed);
        ASSERT_NE(at, std::string::npos) << c.placeholder;
        ASSERT_EQ(bytes.find(packed, at + 1), std::string::npos) << c.placeholder;
        bytes.replace(at, 11, c.stored);
    }
    writeHostFile(image.file, bytes);

    testsupport::SessionResult r = run(image.file, scratch.path("work"), input + "exit\r");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> lines = r.lines();
    for (const auto& c : cases) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) {
                                    return l.starts_with(" " + std::string(c.listed) + "  ");
                                }))
            << c.listed << "\n"
            << r.output;
        std::string lowered = c.typed;
        for (char& ch : lowered) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        EXPECT_TRUE(r.hasLine(" Removed " + lowered + " completly (5bytes)")) << r.output;
        EXPECT_EQ(readHostFile(scratch.path("work/" + lowered)), "sound") << c.typed;
    }
    std::string problem;
    auto after = platform::openImageVolume(image.file, problem);
    ASSERT_TRUE(after) << problem;
    std::vector<VolumeEntry> media;
    ASSERT_EQ(after->list({"WINDOWS", "MEDIA"}, media), 0);
    for (const VolumeEntry& e : media) {
        EXPECT_EQ(e.name.find_first_of("\x90\x9A\xA5"), std::string::npos) << e.name;
    }
    after.reset();
    EXPECT_TRUE(fsck(image, scratch.root()).clean());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageSession, ::testing::ValuesIn(kFatKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fattest
