// The same Windows tree as a host directory and as an image: every command
// of a session shows the same screen, leaves the same files, and fsck.fat
// agrees with the image afterwards. The image's directories are filled in
// sorted order, so that its on-disk order is the host drive's sorted order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>

#include "platform/ImageVolume.h"
#include "platform/fat/ImageProbe.h"
#include "platform/files/Files.h"
#include "platform/host/HostVolume.h"
#include "platform/names/ShortNames.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace fattest {
namespace {

namespace fs = std::filesystem;
using platform::PathParts;
using platform::VolumeEntry;
using platform::seams::FileStep;
// Where a session's count of the disk writes under its image drive lies.
constexpr size_t kDiskWrites = static_cast<size_t>(FileStep::diskWrite);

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
        hostPath.push_back(e.longName.empty() ? e.name.str() : e.longName.str());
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

// The sample installation on a FAT image of one kind, its working directory
// beside it.
class SessionOnImage : public ::testing::Test {
  protected:
    void prepare(const FatKind& kind) {
        if (!havePeerTools()) GTEST_SKIP() << "mtools, dosfstools, sfdisk or qemu-utils missing";
        std::string makeSample =
            (fs::read_symlink("/proc/self/exe").parent_path() / "make_sample").string();
        ASSERT_EQ(std::system(("'" + makeSample + "' '" + sample.root() + "'").c_str()), 0);
        image = makeVolume(scratch.path("disk.img"), kind);
        std::string problem;
        auto host = platform::host::openHostVolume(sample.path("C"), problem);
        ASSERT_TRUE(host) << problem;
        copyInListedOrder(*host, sample.path("C"), image, {}, {});
        shellOutput("cp -R '" + sample.path("work") + "' '" + scratch.path("work") + "'");
    }

    testsupport::SessionResult run(const std::string& drive, const std::string& work,
                                   const std::string& input = kInput,
                                   std::vector<testsupport::InjectedFault> faults = {}) {
        testsupport::SessionSetup setup;
        setup.drives = {{'C', drive}};
        setup.workDir = work;
        setup.input = input;
        setup.faults = std::move(faults);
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
        const fs::path work = scratch.path("work");
        restoreHostFile(image.file, imageBytes);
        fs::remove_all(work);
        fs::copy(pristine, work, fs::copy_options::recursive);
        testsupport::SessionSetup setup;
        setup.drives = {{'C', image.file}};
        setup.workDir = work.string();
        setup.input = std::string(input) + "exit\r";
        if (nth > 0) setup.faults = {{FileStep::diskWrite, nth, EIO, true}};
        return testsupport::runSession(setup).fileSteps.at(kDiskWrites);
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

class ImageSession : public SessionOnImage, public ::testing::WithParamInterface<FatKind> {
  protected:
    void SetUp() override { prepare(GetParam()); }
};

TEST_P(ImageSession, HostDirectoryAndImageGiveTheSameSessionAndFiles) {
    std::string problem;
    auto hostBefore = platform::host::openHostVolume(sample.path("C"), problem);
    auto imageBefore = platform::openImageVolume(image.file, problem);
    ASSERT_TRUE(hostBefore && imageBefore) << problem;
    for (const PathParts& dir :
         {PathParts{}, PathParts{"WINDOWS"}, PathParts{"WINDOWS", "SENDTO"},
          PathParts{"WINDOWS", "TEMPOR~1"}, PathParts{"WINDOWS", "COOKIES"}}) {
        std::vector<VolumeEntry> a, b;
        ASSERT_EQ(hostBefore->list(dir, a), 0);
        ASSERT_EQ(imageBefore->list(dir, b), 0);
        std::vector<std::string> namesA, namesB;
        for (const VolumeEntry& e : a)
            namesA.push_back(e.name.str() + "/" + std::to_string(e.attr));
        for (const VolumeEntry& e : b)
            if (!(e.attr & platform::kAttrVolume))
                namesB.push_back(e.name.str() + "/" + std::to_string(e.attr));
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
    auto hostAfter = platform::host::openHostVolume(sample.path("C"), problem);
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

// A longer target name is cut to 8.3 on an image as on a host drive: the
// same screen, the entry mdir shows under the cut name, the kept copy of a
// remove under it in the working directory.
TEST_F(SessionOnImage, LongTargetNamesAreCutAsOnAHostDrive) {
    prepare(kFatKinds[1]);
    if (IsSkipped()) return;
    const std::string input =
        "add/c:\\autoexec.bat/toolongname.wav/media\radd/c:\\autoexec.bat/longname.wave/media\r"
        "analyze/media/toolongname.wav\rremove/longname.wave/media\rexit\r";
    const std::string autoexec = mtype(image, "::/AUTOEXEC.BAT");
    ASSERT_FALSE(autoexec.empty());
    testsupport::SessionResult onHost = run(sample.path("C"), sample.path("work"), input);
    testsupport::SessionResult onImage = run(image.file, scratch.path("work"), input);
    EXPECT_EQ(onImage.lines(), onHost.lines());
    EXPECT_TRUE(onImage.hasLine(" Added toolongname.wav from c:\\autoexec.bat completly"))
        << onImage.output;
    EXPECT_TRUE(onImage.hasLine(" Removed longname.wave completly (" +
                                std::to_string(autoexec.size()) + "bytes)"))
        << onImage.output;
    std::vector<std::string> media = mdirShortNames(image, "::/WINDOWS/MEDIA");
    EXPECT_EQ(std::count(media.begin(), media.end(), "TOOLONGN.WAV"), 1) << onImage.output;
    EXPECT_EQ(std::count(media.begin(), media.end(), "LONGNAME.WAV"), 0);
    EXPECT_EQ(mtype(image, "::/WINDOWS/MEDIA/TOOLONGN.WAV"), autoexec);
    EXPECT_EQ(readHostFile(scratch.path("work/longname.wav")), autoexec);
    EXPECT_TRUE(fs::exists(sample.path("C/WINDOWS/MEDIA/toolongn.wav")));
    FsckReport report = fsck(image, scratch.root());
    EXPECT_TRUE(report.clean()) << report.output;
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
        std::string packed = platform::names::elevenCharForm(c.placeholder);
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
        EXPECT_EQ(e.name.view().find_first_of("\x90\x9A\xA5"), std::string::npos) << e.name;
    }
    after.reset();
    EXPECT_TRUE(fsck(image, scratch.root()).clean());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageSession, ::testing::ValuesIn(kFatKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// One container format as the tests make it from a raw image with the
// peers: the path a drive names, and whether qemu-img check knows it.
struct Container {
    const char* name;
    const char* format;  // as the drive reports it
    bool checkable;
};
constexpr Container kContainers[] = {
    {"qcow2", "qcow2", true}, {"qcow2backed", "qcow2", true}, {"vdi", "vdi", true},
    {"vmdk", "vmdk", true},   {"vmdkflat", "vmdk", false},    {"vmdksplit", "vmdk", false},
    {"vpc", "vpc", false},    {"vhdx", "vhdx", true},
};

// Makes the container c of the raw image in dir; returns the drive's path.
std::string convert(const std::string& raw, const std::string& dir, const Container& c) {
    std::string name = c.name;
    std::string out = dir + "/disk." + name;
    std::string q = "qemu-img convert -f raw '" + raw + "' ";
    if (name == "qcow2" || name == "vdi" || name == "vmdk" || name == "vpc" || name == "vhdx") {
        shellOutput(q + "-O " + name + " '" + out + "'");
    } else if (name == "vmdkflat") {
        shellOutput(q + "-O vmdk -o subformat=monolithicFlat '" + out + "'");
    } else if (name == "qcow2backed") {
        // The base keeps the disk as it was; every write lands in the top.
        shellOutput("cp '" + raw + "' '" + dir + "/base.img' && qemu-img create -q -f qcow2 -b '" +
                    dir + "/base.img' -F raw '" + out + "'");
    } else {
        // Two flat extents named by a descriptor, as a disk split in pieces.
        uint64_t sectors = fs::file_size(raw) / 512, half = sectors / 2;
        shellOutput("dd if='" + raw + "' of='" + dir + "/split-1.vmdk' bs=512 count=" +
                    std::to_string(half) + " status=none && dd if='" + raw + "' of='" + dir +
                    "/split-2.vmdk' bs=512 skip=" + std::to_string(half) + " status=none");
        writeHostFile(out,
                      "# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=ffffffff\n"
                      "createType=\"twoGbMaxExtentFlat\"\n\n# Extent description\nRW " +
                          std::to_string(half) + " FLAT \"split-1.vmdk\" 0\nRW " +
                          std::to_string(sectors - half) +
                          " FLAT \"split-2.vmdk\" 0\n\n# The Disk Data Base\n#DDB\n\n"
                          "ddb.virtualHWVersion = \"4\"\nddb.adapterType = \"ide\"\n");
    }
    return out;
}

class ImageFormatSession : public SessionOnImage,
                           public ::testing::WithParamInterface<std::tuple<FatKind, Container>> {
  protected:
    void SetUp() override { prepare(std::get<0>(GetParam())); }
};

// The session on the raw image is the reference: on the same disk in another
// container it shows the same screen, and the disk it leaves, converted back
// to raw, holds the same files, as fsck.fat, mdir and mtype see it.
TEST_P(ImageFormatSession, GivesTheSessionAndTheFilesOfTheRawImage) {
    const Container& c = std::get<1>(GetParam());
    const std::string dir = scratch.path("formats");
    fs::create_directory(dir);
    std::string drive = convert(image.file, dir, c);
    std::string baseBefore = c.name == std::string("qcow2backed") ? readHostFile(image.file) : "";
    fs::copy(scratch.path("work"), scratch.path("work2"), fs::copy_options::recursive);

    testsupport::SessionResult onRaw = run(image.file, scratch.path("work"));
    testsupport::SessionResult onOther = run(drive, scratch.path("work2"));
    EXPECT_EQ(onOther.exitCode, onRaw.exitCode);
    EXPECT_EQ(onOther.lines(), onRaw.lines());
    EXPECT_TRUE(onRaw.hasLine(" Removed tada.wav completly (27344bytes)"));

    if (c.checkable) {
        std::string report;
        EXPECT_EQ(shell("qemu-img check '" + drive + "'", &report), 0) << report;
    }
    if (!baseBefore.empty()) {
        EXPECT_TRUE(readHostFile(dir + "/base.img") == baseBefore) << "the backing file changed";
    }
    VolumeAt back = image;
    back.file = dir + "/back.img";
    shellOutput("qemu-img convert -O raw '" + drive + "' '" + back.file + "'");
    FsckReport report = fsck(back, scratch.root());
    EXPECT_TRUE(report.clean()) << report.output;
    for (const char* folder : {"::/WINDOWS/MEDIA", "::/WINDOWS", "::/WINDOWS/RECENT"})
        EXPECT_EQ(mdirShortNames(back, folder), mdirShortNames(image, folder)) << folder;
    EXPECT_EQ(mtype(back, "::/WINDOWS/WIN.INI"), mtype(image, "::/WINDOWS/WIN.INI"));
    std::string problem;
    auto rawAfter = platform::openImageVolume(image.file, problem);
    platform::ImageFacts facts;
    auto otherAfter = platform::openImageVolume(drive, problem, &facts);
    ASSERT_TRUE(rawAfter && otherAfter) << problem;
    EXPECT_STREQ(imageFormatOf(*otherAfter), c.format);
    EXPECT_NE(facts.container.find("image"), std::string::npos) << facts.container;
    EXPECT_EQ(facts.container.find("raw"), std::string::npos) << facts.container;
    EXPECT_EQ(filesOf(*otherAfter), filesOf(*rawAfter));
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageFormatSession,
                         ::testing::Combine(::testing::ValuesIn(kFatKinds),
                                            ::testing::ValuesIn(kContainers)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });
// A file of /proc (whose size says nothing of its content).
std::string readProcFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The children of process pid.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    std::istringstream in(readProcFile("/proc/" + std::to_string(pid) + "/task/" +
                                       std::to_string(pid) + "/children"));
    for (pid_t child = 0; in >> child;) out.push_back(child);
    return out;
}

// True once pid has ended (a zombie nobody reaps counts as ended).
bool ended(pid_t pid) {
    std::string stat = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0);
}

class OnQcow2 : public SessionOnImage {
  protected:
    void SetUp() override { prepare(kFatKinds[2]); }

    // Starts Torvenil on drive, TMPDIR set to tmp: keys is the end of a pipe
    // to its stdin, screen the end of one from its stdout.
    pid_t start(const std::string& drive, const std::string& tmp, int& keys, int& screen) {
        int input[2], output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) return -1;
        std::string driveArg = "C=" + drive, tmpVar = "TMPDIR=" + tmp, work = scratch.path("work");
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(input[0], 0);
            ::close(input[1]);
            ::dup2(output[1], 1);
            ::close(output[0]);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::putenv(tmpVar.data());
            if (::chdir(work.c_str()) != 0) ::_exit(126);
            ::execl(TORVENIL_BINARY, TORVENIL_BINARY, "--drive", driveArg.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        keys = input[1];
        screen = output[0];
        return pid;
    }
};

// Reads fd until text has come (true) or it ends (false).
bool waitForText(int fd, const std::string& text) {
    std::string seen;
    char buffer[4096];
    for (ssize_t n = 0; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<size_t>(n));
        if (seen.find(text) != std::string::npos) return true;
    }
    return false;
}

// Torvenil killed in the middle of a large add (alone, and together with its
// server, as when a whole session is killed): no process and no socket stay
// behind, the qcow2 is consistent, and as raw it has at most lost clusters.
// Killed with its server after the add, the copy is whole: the server was
// told to write out what it held. While Torvenil ran, QEMU found the image
// locked.
TEST_F(OnQcow2, KilledInTheMiddleOfALargeAddLeavesAtMostLostClusters) {
    const std::string disk = scratch.path("disk.qcow2"), tmp = scratch.path("tmp");
    const std::string big = patternBytes(12 << 20, 12);
    writeHostFile(scratch.path("big.bin"), big);
    shellOutput("mcopy " + image.mtools() + " '" + scratch.path("big.bin") + "' ::/BIG.BIN");
    fs::create_directory(tmp);
    const struct {
        const char* name;
        bool serverToo;
        bool afterTheAdd;
    } cases[] = {
        {"Torvenil killed", false, false},
        {"server killed too", true, false},
        {"both killed after the add", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shellOutput("rm -f '" + disk + "' && qemu-img convert -O qcow2 '" + image.file + "' '" +
                    disk + "'");
        uint64_t before = fs::file_size(disk);
        int keys = -1, screen = -1;
        pid_t pid = start(disk, tmp, keys, screen);
        ASSERT_GT(pid, 0);
        const char add[] = "add/c:\\big.bin/big.bin/media\r";
        ASSERT_EQ(::write(keys, add, sizeof add - 1), static_cast<ssize_t>(sizeof add - 1));
        std::vector<pid_t> servers;
        // A busy machine can take seconds to start a QEMU tool.
        for (int i = 0; i < 30000 && servers.empty(); ++i, ::usleep(2000))
            servers = childrenOf(pid);
        ASSERT_EQ(servers.size(), 1u);
        EXPECT_TRUE(fs::is_empty(tmp)) << "the socket must be gone once connected";
        if (c.afterTheAdd) {
            EXPECT_TRUE(waitForText(screen, " Added big.bin from c:\\big.bin completly"));
        } else {
            // Kill once a quarter of the file has reached the image.
            for (int i = 0; i < 60000 && fs::file_size(disk) < before + (3 << 20); ++i)
                ::usleep(1000);
        }
        EXPECT_EQ(shell("qemu-io -f qcow2 -c quit '" + disk + "' 2>&1 | grep -q lock"), 0)
            << "QEMU must find the image locked";
        if (c.serverToo) ::kill(servers[0], SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(keys);
        ::close(screen);
        bool gone = false;
        for (int i = 0; i < 6000 && !gone; ++i, ::usleep(10000)) gone = ended(servers[0]);
        ASSERT_TRUE(gone) << "qemu-nbd outlived Torvenil";
        EXPECT_TRUE(fs::is_empty(tmp));

        std::string report;
        int check = shell("qemu-img check '" + disk + "'", &report);
        EXPECT_TRUE(check == 0 || check == 3) << report;  // 3: leaked clusters only
        VolumeAt back = image;
        back.file = scratch.path("back.img");
        shellOutput("qemu-img convert -O raw '" + disk + "' '" + back.file + "'");
        FsckReport fsckReport = fsck(back, scratch.root());
        EXPECT_TRUE(fsckReport.atMostLostClusters()) << fsckReport.output;
        std::string problem;
        auto after = platform::openImageVolume(disk, problem);
        ASSERT_TRUE(after) << problem;
        std::map<std::string, std::string> files = filesOf(*after);
        EXPECT_TRUE(files["BIG.BIN"] == big);
        // The entry is made before the data and gets its clusters only at
        // the end: killed in between, it is still empty.
        auto copy = files.find("WINDOWS\\MEDIA\\BIG.BIN");
        ASSERT_TRUE(copy != files.end());
        if (c.afterTheAdd) {
            EXPECT_TRUE(copy->second == big) << "the finished copy was lost";
        } else {
            EXPECT_EQ(copy->second.size(), 0u) << "the add had finished before the kill";
        }
    }
}
// A failed write in the middle of an add on a qcow2 (and every write after
// it, as when the disk goes away), for each write the add makes: the
// container stays consistent and the volume has at most lost clusters, as
// on a raw image.
TEST_F(OnQcow2, AFailedWriteInAnAddLeavesAtMostLostClusters) {
    run(image.file, scratch.path("work"), "exit\r");  // writes the system list only
    const std::string pristine = scratch.path("pristine.qcow2"), disk = scratch.path("disk.qcow2");
    shellOutput("qemu-img convert -O qcow2 '" + image.file + "' '" + pristine + "'");
    std::string problem;
    std::map<std::string, std::string> before;
    {
        auto v = platform::openImageVolume(pristine, problem);
        ASSERT_TRUE(v) << problem;
        before = filesOf(*v);
    }
    const fs::path work = scratch.path("work"), keep = scratch.path("work-pristine");
    fs::copy(work, keep, fs::copy_options::recursive);
    int writes = 0;
    for (int nth = 0; nth == 0 || nth <= writes; ++nth) {
        SCOPED_TRACE("failing from write " + std::to_string(nth));
        shellOutput("cp '" + pristine + "' '" + disk + "'");
        fs::remove_all(work);
        fs::copy(keep, work, fs::copy_options::recursive);
        std::vector<testsupport::InjectedFault> faults;
        if (nth > 0) faults = {{FileStep::diskWrite, nth, EIO, true}};
        testsupport::SessionResult r =
            run(disk, work.string(), "add/c:\\autoexec.bat/auto.bat/media\rexit\r", faults);
        if (nth == 0) writes = r.fileSteps.at(kDiskWrites);
        ASSERT_GT(writes, 0);
        std::string report;
        int check = shell("qemu-img check '" + disk + "'", &report);
        EXPECT_TRUE(check == 0 || check == 3) << report;
        VolumeAt back = image;
        back.file = scratch.path("back.img");
        shellOutput("qemu-img convert -O raw '" + disk + "' '" + back.file + "'");
        FsckReport fsckReport = fsck(back, scratch.root());
        EXPECT_TRUE(fsckReport.atMostLostClusters()) << fsckReport.output;
        auto v = platform::openImageVolume(disk, problem);
        ASSERT_TRUE(v) << problem;
        std::map<std::string, std::string> after = filesOf(*v);
        after.erase("WINDOWS\\MEDIA\\AUTO.BAT");
        EXPECT_TRUE(after == before);
        if (HasFailure()) return;
    }
}
}  // namespace
}  // namespace fattest
