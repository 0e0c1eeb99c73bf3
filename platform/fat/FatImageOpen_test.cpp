// Opening image drives: partitioned disks, containers, locks, read-only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/ImageVolume.h"
#include "platform/files/Files.h"
#include "platform/image/NbdLink.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/TempTreeFixture.h"

extern char** environ;

namespace fattest {
namespace {

using platform::VolumeEntry;

// The label of an opened volume (the first label entry of its root).
std::string labelOf(platform::Volume& volume) {
    std::vector<VolumeEntry> root;
    if (volume.list({}, root) != 0) return "(unreadable)";
    for (const VolumeEntry& e : root)
        if (e.attr & platform::kAttrVolume) return e.name;
    return "(none)";
}

std::unique_ptr<platform::Volume> openOk(const std::string& given) {
    std::string problem;
    auto volume = platform::openImageVolume(given, problem);
    EXPECT_TRUE(volume) << given << ": " << problem;
    return volume;
}

std::string refusal(const std::string& given) {
    std::string problem;
    auto volume = platform::openImageVolume(given, problem);
    EXPECT_FALSE(volume) << given;
    return problem;
}

class FatImageOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
    }
    testsupport::TempTree tree;
};

// Two layouts: the old one with the first partition at sector 63 and a
// chain of logical drives, and the aligned one at 2048.
TEST_F(FatImageOpen, PicksPartitionsByTheirDosNumbers) {
    struct Layout {
        const char* script;
        struct Part {
            int number;
            int kind;  // index into kFatKinds
            uint64_t start;
        } parts[3];
        int count;
    };
    const Layout layouts[] = {
        {"label: dos\nstart=63, size=65536, type=6\nstart=65600, size=94272, type=5\n"
         "start=67648, size=8192, type=1\nstart=77888, size=81920, type=c\n",
         {{1, 1, 63}, {5, 0, 67648}, {6, 2, 77888}},
         3},
        {"label: dos\nstart=2048, size=81920, type=c\nstart=83968, size=8192, type=1\n",
         {{1, 2, 2048}, {2, 0, 83968}, {}},
         2},
    };
    for (const Layout& layout : layouts) {
        std::string disk = tree.path("disk.img");
        partitionDisk(disk, 160000, layout.script);
        for (int i = 0; i < layout.count; ++i) {
            const auto& p = layout.parts[i];
            VolumeAt v = makeVolumeAt(disk, kFatKinds[p.kind], p.start);
            shellOutput("mlabel " + v.mtools() + " ::PART" + std::to_string(p.number));
            fillWindowsTree(v, tree.root());
        }
        auto first = openOk(disk);
        ASSERT_TRUE(first);
        EXPECT_EQ(labelOf(*first), "PART1");
        first.reset();
        for (int i = 0; i < layout.count; ++i) {
            std::string n = std::to_string(layout.parts[i].number);
            auto volume = openOk(disk + ":p" + n);
            ASSERT_TRUE(volume);
            EXPECT_EQ(labelOf(*volume), "PART" + n);
            std::vector<VolumeEntry> media;
            EXPECT_EQ(volume->list({"WINDOWS", "MEDIA"}, media), 0);
            EXPECT_EQ(media.size(), 5u);
        }
        EXPECT_NE(refusal(disk + ":p3").find("no partition 3"), std::string::npos);
        EXPECT_NE(refusal(disk + ":P9:ro").find("no partition 9"), std::string::npos);
    }
}

// GPT disks (512-byte sectors, and 4096 with the table moved where such a
// disk keeps it) and an MBR disk of 4096-byte sectors read and write as the
// MBR disks above: the first FAT partition by default, any by its number,
// writes inside their partition, fsck.fat and mtype agreeing.
TEST_F(FatImageOpen, GptAndLargeSectorDisksReadAndWriteLikeMbrDisks) {
    // sfdisk's own names for the types: the GUIDs come from its table.
    constexpr const char* kBasicData = "\"Microsoft basic data\"";
    constexpr const char* kEsp = "\"EFI System\"";
    constexpr const char* kLinux = "\"Linux filesystem\"";
    const FatKind fat12{"FAT12", 12, 8192, 4}, fat16{"FAT16", 16, 65536, 1};
    struct Part {
        int number;
        const FatKind* kind;  // nullptr: not formatted
        uint64_t start;
    };
    const struct Layout {
        const char* name;
        std::string script;  // sfdisk's, its numbers in sectors of sectorBytes
        uint32_t sectorBytes;
        bool moveGpt;  // the GPT moved to where a 4096-byte-sector disk has it
        Part parts[3];
        int firstFat;  // the partition chosen by default
    } layouts[] = {
        {"GPT",
         std::string("label: gpt\nstart=2048, size=8192, type=") + kLinux +
             "\nstart=10240, size=65536, type=" + kBasicData +
             "\nstart=75776, size=8192, type=" + kEsp + "\n",
         512,
         false,
         {{1, nullptr, 2048}, {2, &fat16, 10240}, {3, &fat12, 75776}},
         2},
        {"MBR, 4096-byte sectors",
         "label: dos\nstart=256, size=8192, type=6\nstart=8448, size=1024, type=1\n",
         4096,
         false,
         {{1, &fat16, 256}, {2, &fat12, 8448}, {}},
         1},
        {"GPT, 4096-byte sectors",
         std::string("label: gpt\nfirst-lba: 34\nstart=256, size=1024, type=") + kLinux +
             "\nstart=1280, size=8192, type=" + kBasicData + "\n",
         4096,
         true,
         {{1, nullptr, 256}, {2, &fat16, 1280}, {}},
         2},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::string disk = tree.path("disk.img");
        // sfdisk here writes 512-byte sectors only: the numbers are made
        // with it, and the disk grown to hold them as 4096-byte sectors.
        partitionDisk(disk, 100000, layout.script);
        shellOutput("truncate -s " + std::to_string(100000ull * layout.sectorBytes) + " '" + disk +
                    "'");
        if (layout.moveGpt) {
            // Entries (one read: the places overlap) from 512-byte sector 2
            // to 4096-byte sector 2, the header from sector 1 to sector 1,
            // the rest of the first 4096 bytes cleared.
            std::string dd = "dd if='" + disk + "' of='" + disk + "' conv=notrunc status=none ";
            shellOutput(dd +
                        "bs=16384 iflag=skip_bytes,count_bytes oflag=seek_bytes skip=1024 "
                        "seek=8192 count=16384 && " +
                        dd + "bs=512 skip=1 seek=8 count=1 && dd if=/dev/zero of='" + disk +
                        "' bs=512 seek=1 count=7 conv=notrunc status=none");
        }
        std::vector<VolumeAt> volumes;
        for (const Part& p : layout.parts) {
            if (p.kind == nullptr) continue;
            volumes.push_back(makeVolumeAt(disk, *p.kind, p.start, layout.sectorBytes));
            shellOutput("mlabel " + volumes.back().mtools() + " ::PART" + std::to_string(p.number));
            fillWindowsTree(volumes.back(), tree.root());
        }
        {
            auto first = openOk(disk);
            ASSERT_TRUE(first);
            EXPECT_EQ(labelOf(*first), "PART" + std::to_string(layout.firstFat));
        }
        for (const Part& p : layout.parts) {
            if (p.number == 0) continue;
            std::string given = disk + ":p" + std::to_string(p.number);
            if (p.kind == nullptr) {
                EXPECT_NE(refusal(given).find("is not a usable FAT volume"), std::string::npos);
                continue;
            }
            auto volume = openOk(given);
            ASSERT_TRUE(volume);
            EXPECT_EQ(labelOf(*volume), "PART" + std::to_string(p.number));
        }
        const VolumeAt& written = volumes.front();
        const std::string otherBefore =
            volumes.size() > 1
                ? readHostFile(disk).substr(volumes[1].offsetBytes, volumes[1].sizeBytes)
                : "";
        {
            auto volume = openOk(disk);
            ASSERT_TRUE(volume);
            std::unique_ptr<platform::VolumeFile> file;
            ASSERT_EQ(volume->open({"WINDOWS", "NEW.TXT"}, platform::OpenMode::create, file), 0);
            std::string text = patternBytes(30000, 51);
            size_t put = 0;
            EXPECT_EQ(file->write(text.data(), text.size(), put), 0);
            EXPECT_EQ(file->close(), 0);
            EXPECT_EQ(volume->remove({"WINDOWS", "MEDIA", "THEMIC~1.WAV"}), 0);
        }
        if (volumes.size() > 1) {
            EXPECT_TRUE(readHostFile(disk).substr(volumes[1].offsetBytes, volumes[1].sizeBytes) ==
                        otherBefore);
        }
        for (const VolumeAt& v : volumes) {
            FsckReport report = fsck(v, tree.root());
            EXPECT_TRUE(report.clean()) << v.offsetBytes << "\n" << report.output;
        }
        EXPECT_EQ(mtype(written, "::/WINDOWS/NEW.TXT"), patternBytes(30000, 51));
        EXPECT_EQ(mdirShortNames(written, "::/WINDOWS/MEDIA"),
                  (std::vector<std::string>{".", "..", "TADA.WAV", "CHIMES.WAV"}));
    }
}

// An MBR entry that starts at sector 0 would lay the volume over the table
// itself: a bad entry, not one that reaches past the end.
TEST_F(FatImageOpen, APartitionAtSectorZeroIsABadEntry) {
    std::string disk = tree.path("disk.img");
    partitionDisk(disk, 20000, "label: dos\nstart=2048, size=8192, type=6\n");
    std::string bytes = readHostFile(disk);
    bytes[446 + 8] = bytes[446 + 9] = 0;  // first sector: 0
    writeHostFile(disk, bytes);
    std::string problem = refusal(disk);
    EXPECT_NE(problem.find("partition 1 has a bad partition table entry: it starts at sector 0"),
              std::string::npos)
        << problem;
}

// Writing to one partition of a disk with three leaves the others byte for
// byte as they were, and fsck.fat (on extracted copies) content with all.
TEST_F(FatImageOpen, WritesStayInsideTheirPartition) {
    std::string disk = tree.path("disk.img");
    partitionDisk(disk, 160000,
                  "label: dos\nstart=63, size=8192, type=1\nstart=10000, size=150000, type=5\n"
                  "start=10063, size=65536, type=6\nstart=75662, size=81920, type=c\n");
    VolumeAt parts[] = {makeVolumeAt(disk, kFatKinds[0], 63),
                        makeVolumeAt(disk, kFatKinds[1], 10063),
                        makeVolumeAt(disk, kFatKinds[2], 75662)};
    for (const VolumeAt& v : parts) fillWindowsTree(v, tree.root());
    auto slice = [&](const VolumeAt& v) {
        return readHostFile(disk).substr(v.offsetBytes, v.sizeBytes);
    };
    const std::string first = slice(parts[0]), last = slice(parts[2]);
    {
        auto p5 = openOk(disk + ":p5");
        ASSERT_TRUE(p5);
        std::unique_ptr<platform::VolumeFile> file;
        ASSERT_EQ(p5->open({"WINDOWS", "NEW.TXT"}, platform::OpenMode::create, file), 0);
        std::string text = patternBytes(30000, 50);
        size_t put = 0;
        EXPECT_EQ(file->write(text.data(), text.size(), put), 0);
        EXPECT_EQ(file->close(), 0);
        EXPECT_EQ(p5->remove({"WINDOWS", "MEDIA", "THEMIC~1.WAV"}), 0);
        EXPECT_EQ(p5->rename({"CONFIG.SYS"}, {"WINDOWS", "CONFIG.OLD"}), 0);
    }
    EXPECT_EQ(slice(parts[0]), first);
    EXPECT_EQ(slice(parts[2]), last);
    for (const VolumeAt& v : parts) {
        FsckReport report = fsck(v, tree.root());
        EXPECT_TRUE(report.clean()) << v.offsetBytes << "\n" << report.output;
    }
    EXPECT_EQ(mtype(parts[1], "::/WINDOWS/NEW.TXT"), patternBytes(30000, 50));
    EXPECT_EQ(mtype(parts[1], "::/WINDOWS/CONFIG.OLD"), "DEVICE=C:\\WINDOWS\\HIMEM.SYS\r\n");
}

// What a user sees: the program refuses a locked image with one line and
// exit code 2, before it prints anything else.
TEST_F(FatImageOpen, TheProgramRefusesALockedImageWithExitCode2) {
    std::string disk = tree.path("disk.img");
    makeVolume(disk, kFatKinds[0]);
    int fd = ::open(disk.c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    for (const std::string& given : {disk, disk + ":ro"}) {
        std::string out;
        int status = shell("echo exit | " TORVENIL_BINARY " --drive C=" + given + " 2>&1", &out);
        EXPECT_EQ(status, 2) << out;
        EXPECT_NE(out.find("torvenil: "), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    ::close(fd);
}

TEST_F(FatImageOpen, SeveralDrivesShareOneDiskButNotOneVolume) {
    std::string disk = tree.path("disk.img");
    partitionDisk(disk, 100000,
                  "label: dos\nstart=2048, size=8192, type=1\nstart=12288, size=65536, type=6\n");
    makeVolumeAt(disk, kFatKinds[0], 2048);
    makeVolumeAt(disk, kFatKinds[1], 12288);
    // The same disk as a qcow2: its two drives share one server.
    shellOutput("qemu-img convert -O qcow2 '" + disk + "' '" + disk + ".qcow2'");
    for (const std::string& file : {disk, disk + ".qcow2"}) {
        auto c = openOk(file + ":p1");
        auto d = openOk(file + ":p2");
        ASSERT_TRUE(c && d);
        EXPECT_EQ(labelOf(*c), "TORVENIL");
        EXPECT_EQ(labelOf(*d), "TORVENIL");
        EXPECT_NE(refusal(file).find("already mapped"), std::string::npos);
        EXPECT_NE(refusal(file + ":p2:ro").find("already mapped"), std::string::npos);
    }
}

// A header of another format is never read as raw data: it goes to QEMU
// under the format it names (which refuses these damaged ones, naming the
// format), and layouts no program can read are refused with their reason.
TEST_F(FatImageOpen, UsesFixedVhdsAndNamesTheFormatsItRefuses) {
    std::string raw = tree.path("raw.img");
    makeVolume(raw, kFatKinds[0]);
    // The fixed VHD as qemu-img writes it; the damaged ones below change the
    // disk type of its footer (big-endian at 60: 2 fixed, 3 dynamic, 4
    // differencing in the published format).
    shellOutput("qemu-img convert -f raw -O vpc -o subformat=fixed,force_size=on '" + raw + "' '" +
                tree.path("fixed.vhd") + "'");
    const std::string made = readHostFile(tree.path("fixed.vhd"));
    ASSERT_EQ(made.size(), readHostFile(raw).size() + 512);
    const std::string footer = made.substr(made.size() - 512);
    ASSERT_EQ(footer.substr(0, 8), "conectix");
    ASSERT_EQ(footer[63], 2);
    auto fixed = openOk(tree.path("fixed.vhd"));
    ASSERT_TRUE(fixed);
    EXPECT_EQ(labelOf(*fixed), "TORVENIL");
    EXPECT_STREQ(imageFormatOf(*fixed), "raw");
    fixed.reset();

    std::string dynamic = footer, differencing = footer;
    dynamic[63] = 3;
    differencing[63] = 4;
    const struct {
        std::string bytes;
        const char* why;
    } refused[] = {
        {dynamic + std::string(4096, '\0') + dynamic, "a dynamic VHD image: qemu-nbd"},
        {differencing + std::string(4096, '\0') + differencing,
         "a differencing VHD image; its parent cannot be followed"},
        {footer, "only the footer of a fixed-size VHD image"},
        {footer + readHostFile(raw) + footer, "with a copy of its footer at the start"},
        {readHostFile(raw) + dynamic, "a damaged VHD image"},
        {std::string(64, '<') + "\x7f\x10\xda\xbe" + std::string(4096, '\0'),
         "a VirtualBox VDI image: qemu-nbd"},
        {"KDMV" + std::string(4096, '\0'), "a VMDK image: qemu-nbd"},
        {"QFI\xfb" + std::string(4096, '\0'), "a qcow2 image: qemu-nbd"},
        {"vhdxfile" + std::string(4096, '\0'), "a VHDX image: qemu-nbd"},
        {std::string(65536, '\0'), "neither a FAT volume nor a partitioned disk"},
        {patternBytes(65536, 3), "neither a FAT volume nor a partitioned disk"},
        {"tiny", "too small"},
    };
    for (const auto& r : refused) {
        writeHostFile(tree.path("other.img"), r.bytes);
        std::string problem = refusal(tree.path("other.img"));
        EXPECT_NE(problem.find(r.why), std::string::npos) << problem;
    }
}

TEST_F(FatImageOpen, RefusesAnImageAnotherProgramHasLocked) {
    std::string disk = tree.path("disk.img");
    makeVolume(disk, kFatKinds[0]);
    {
        // The shared lock QEMU takes on its disks.
        int fd = ::open(disk.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 100;
        lock.l_len = 1;
        ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
        EXPECT_NE(refusal(disk).find("in use"), std::string::npos);
        EXPECT_NE(refusal(disk + ":ro").find("in use"), std::string::npos);
        ::close(fd);
    }
    {
        int fd = ::open(disk.c_str(), O_RDONLY);
        ASSERT_EQ(flock(fd, LOCK_SH), 0);
        EXPECT_NE(refusal(disk).find("in use"), std::string::npos);
        ::close(fd);
    }
    auto volume = openOk(disk);
    ASSERT_TRUE(volume);
    // While the drive is open, other programs find it locked both ways.
    EXPECT_NE(shell("flock -n -s " + disk + " true"), 0);
    int fd = ::open(disk.c_str(), O_RDONLY);
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    EXPECT_NE(fcntl(fd, F_OFD_SETLK, &probe), 0);
    ::close(fd);
}

// A program of QEMU's holding an image: its stdin a pipe kept open until end.
struct Holder {
    pid_t pid = -1;
    int input = -1;
    explicit Holder(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        input = fds[1];
    }
    ~Holder() {
        ::close(input);  // qemu-io ends at the end of its input
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// True when some process holds a lock on the file at path (QEMU takes OFD
// locks on byte ranges of the images it opens).
bool locksHeldOn(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find(inode) != std::string::npos) return true;
    }
    return false;
}

// A qcow2 that QEMU's own tools hold open (a running qemu-nbd or qemu-io, as
// an emulator would) is refused as in use, writable or read-only; once they
// let go it opens.
TEST_F(FatImageOpen, RefusesAQcow2ThatQemuToolsHoldOpen) {
    std::string raw = tree.path("disk.img"), disk = tree.path("disk.qcow2");
    makeVolume(raw, kFatKinds[0]);
    shellOutput("qemu-img convert -O qcow2 '" + raw + "' '" + disk + "'");
    const std::vector<std::string> holders[] = {
        {"qemu-nbd", "-f", "qcow2", "-k", tree.path("nbd.sock"), disk},
        {"qemu-io", "-f", "qcow2", disk},
    };
    for (const std::vector<std::string>& args : holders) {
        Holder holder(args);
        ASSERT_GT(holder.pid, 0) << args[0];
        // Waits in /proc/locks for the holder's lock: asking with qemu-img
        // would take a lock of its own, and a holder starting just then
        // fails to get its lock and ends. A busy machine can take seconds to
        // start a QEMU tool.
        bool held = false;
        for (int i = 0; i < 3000 && !held; ++i) {
            held = locksHeldOn(disk);
            if (!held) ::usleep(10000);
        }
        ASSERT_TRUE(held) << args[0];
        for (const std::string& given : {disk, disk + ":ro"}) {
            std::string out;
            int status =
                shell("echo exit | " TORVENIL_BINARY " --drive C='" + given + "' 2>&1", &out);
            EXPECT_EQ(status, 2) << args[0] << ": " << out;
            EXPECT_EQ(out, "torvenil: " + disk +
                               ": the disk image is in use by another program (shut the "
                               "emulator down first)\n")
                << args[0];
        }
    }
    EXPECT_TRUE(openOk(disk));
}

// Without qemu-nbd (or libnbd) a non-raw image is refused with the package
// to install; raw images need neither.
TEST_F(FatImageOpen, AMissingQemuNbdOrLibnbdNamesThePackage) {
    std::string raw = tree.path("disk.img"), disk = tree.path("disk.vdi");
    makeVolume(raw, kFatKinds[0]);
    shellOutput("qemu-img convert -O vdi '" + raw + "' '" + disk + "'");
    tree.mkdir("emptybin");
    std::string noTools = "PATH='" + tree.path("emptybin") + "' ";
    std::string out;
    int status =
        shell("echo exit | " + noTools + TORVENIL_BINARY " --drive C='" + disk + "' 2>&1", &out);
    EXPECT_EQ(status, 2) << out;
    EXPECT_EQ(out, "torvenil: " + disk +
                       ": a VirtualBox VDI image: qemu-nbd is needed for this format: install the "
                       "Debian package qemu-utils\n");
    tree.mkdir("work");
    EXPECT_EQ(shell("cd '" + tree.path("work") + "' && echo exit | " + noTools +
                    TORVENIL_BINARY " --drive C='" + raw + "' >/dev/null 2>&1"),
              0);

    platform::image::seams::setNbdLibraryName("libnbd-not-installed.so.0");
    std::string problem = refusal(disk);
    platform::image::seams::setNbdLibraryName("");
    EXPECT_NE(problem.find("install the Debian package libnbd0"), std::string::npos) << problem;
    EXPECT_TRUE(openOk(disk));
}

// The moment Torvenil ends, by exit or by Ctrl-Break, its server has let go
// of the image (QEMU opens it at once) and nothing is left in the
// temporary directory.
TEST_F(FatImageOpen, AServedImageIsFreeTheMomentTorvenilEnds) {
    std::string raw = tree.path("disk.img"), disk = tree.path("disk.qcow2");
    fillWindowsTree(makeVolume(raw, kFatKinds[0]), tree.root());
    shellOutput("qemu-img convert -O qcow2 '" + raw + "' '" + disk + "'");
    tree.mkdir("work");
    tree.mkdir("tmp");
    const struct {
        const char* keys;
        const char* exitCode;
    } endings[] = {{"exit\\r", "0"}, {"\\003", "255"}};
    for (const auto& end : endings) {
        std::string out;
        int qemu = shell("cd '" + tree.path("work") + "' && printf '" + end.keys + "' | TMPDIR='" +
                             tree.path("tmp") + "' " TORVENIL_BINARY " --drive C='" + disk +
                             "' >/dev/null; echo $?; qemu-io -f qcow2 -c quit '" + disk + "' 2>&1",
                         &out);
        EXPECT_EQ(qemu, 0) << end.keys << ": " << out;
        EXPECT_EQ(out, std::string(end.exitCode) + "\n") << end.keys;
        EXPECT_TRUE(tree.list("tmp").empty());
    }
}

TEST_F(FatImageOpen, ReadOnlyImagesRefuseEveryWrite) {
    std::string disk = tree.path("disk.img");
    VolumeAt v = makeVolume(disk, kFatKinds[1]);
    fillWindowsTree(v, tree.root());
    std::string before = readHostFile(disk);
    shellOutput("cp " + disk + " " + disk + ".ro && chmod a-w " + disk + ".ro");
    for (const std::string& given : {disk + ":ro", disk + ":RO", disk + ".ro"}) {
        auto volume = openOk(given);
        ASSERT_TRUE(volume);
        std::unique_ptr<platform::VolumeFile> file;
        EXPECT_EQ(volume->open({"NEW.TXT"}, platform::OpenMode::create, file),
                  platform::kErrAccessDenied);
        EXPECT_EQ(volume->open({"CONFIG.SYS"}, platform::OpenMode::create, file),
                  platform::kErrAccessDenied);
        EXPECT_EQ(volume->open({"CONFIG.SYS"}, platform::OpenMode::append, file),
                  platform::kErrAccessDenied);
        EXPECT_EQ(volume->remove({"CONFIG.SYS"}), platform::kErrAccessDenied);
        EXPECT_EQ(volume->rename({"CONFIG.SYS"}, {"CONFIG.OLD"}), platform::kErrAccessDenied);
        EXPECT_EQ(volume->open({"CONFIG.SYS"}, platform::OpenMode::read, file), 0);
    }
    EXPECT_EQ(readHostFile(disk), before);
}

// QEMU cannot change a sector of a VMDK of compressed grains in place: such
// an image opens read-only, said once however many drives it serves, and
// every write fails as on any read-only drive. An ordinary VMDK stays
// writable.
TEST_F(FatImageOpen, AStreamOptimizedVmdkOpensReadOnlyAndSaysSoOnce) {
    std::string disk = tree.path("disk.img");
    partitionDisk(disk, 100000,
                  "label: dos\nstart=2048, size=8192, type=1\nstart=12288, size=65536, type=6\n");
    makeVolumeAt(disk, kFatKinds[0], 2048);
    makeVolumeAt(disk, kFatKinds[1], 12288);
    std::string stream = tree.path("stream.vmdk"), sparse = tree.path("sparse.vmdk");
    shellOutput("qemu-img convert -O vmdk -o subformat=streamOptimized '" + disk + "' '" + stream +
                "'");
    shellOutput("qemu-img convert -O vmdk '" + disk + "' '" + sparse + "'");
    std::string before = readHostFile(stream);
    ::testing::internal::CaptureStderr();
    {
        auto c = openOk(stream + ":p1");
        auto d = openOk(stream + ":p2");
        ASSERT_TRUE(c && d);
        EXPECT_EQ(labelOf(*d), "TORVENIL");
        std::unique_ptr<platform::VolumeFile> file;
        for (platform::Volume* v : {c.get(), d.get()}) {
            EXPECT_EQ(v->open({"NEW.TXT"}, platform::OpenMode::create, file),
                      platform::kErrAccessDenied);
            EXPECT_EQ(v->remove({"NOSUCH.TXT"}), platform::kErrAccessDenied);
        }
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "torvenil: " + stream +
                  ": QEMU can only append to a VMDK image of compressed grains "
                  "(streamOptimized): the drive is read-only\n");
    EXPECT_EQ(readHostFile(stream), before);
    EXPECT_EQ(shell("qemu-img check -q '" + stream + "'"), 0);

    ::testing::internal::CaptureStderr();
    {
        auto c = openOk(sparse + ":p1");
        ASSERT_TRUE(c);
        std::unique_ptr<platform::VolumeFile> file;
        EXPECT_EQ(c->open({"NEW.TXT"}, platform::OpenMode::create, file), 0);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// An image path that is a symbolic link is followed, as a drive folder's
// link is; QEMU is given the image itself, so that a backing file named
// relative to the image is found beside it, not beside the link.
TEST_F(FatImageOpen, AnImagePathThatIsALinkIsFollowed) {
    tree.mkdir("vms");
    tree.mkdir("links");
    std::string raw = tree.path("vms/base.img");
    fillWindowsTree(makeVolume(raw, kFatKinds[1]), tree.root());
    shellOutput("cd '" + tree.path("vms") +
                "' && qemu-img convert -O qcow2 base.img base.qcow2 && qemu-img create -q -f "
                "qcow2 -b base.qcow2 -F qcow2 top.qcow2");
    ASSERT_EQ(::symlink(raw.c_str(), tree.path("links/raw.img").c_str()), 0);
    ASSERT_EQ(::symlink("../vms/top.qcow2", tree.path("links/top.qcow2").c_str()), 0);
    for (const char* link : {"links/raw.img", "links/top.qcow2"}) {
        std::string problem;
        {
            auto volume = openOk(tree.path(link));
            ASSERT_TRUE(volume) << link;
            EXPECT_EQ(labelOf(*volume), "TORVENIL") << link;
            std::unique_ptr<platform::VolumeFile> file;
            ASSERT_EQ(volume->open({"NEW.TXT"}, platform::OpenMode::create, file), 0) << link;
            size_t put = 0;
            EXPECT_EQ(file->write("abc", 3, put), 0);
            EXPECT_EQ(file->close(), 0);
        }
        EXPECT_TRUE(std::filesystem::is_symlink(tree.path(link))) << link;
    }
    VolumeAt base{raw, 0, 0};
    EXPECT_EQ(mtype(base, "::/NEW.TXT"), "abc");
    shellOutput("qemu-img convert -O raw '" + tree.path("vms/top.qcow2") + "' '" +
                tree.path("top.img") + "'");
    EXPECT_EQ(mtype(VolumeAt{tree.path("top.img"), 0, 0}, "::/NEW.TXT"), "abc");
    EXPECT_EQ(mtype(VolumeAt{tree.path("top.img"), 0, 0}, "::/CONFIG.SYS"),
              mtype(base, "::/CONFIG.SYS"));
}

// qcow2 images whose backing files lead back to one another are refused
// as the loop they are, before QEMU would take the loop for a lock held by
// someone else.
TEST_F(FatImageOpen, ABackingLoopIsNamedAsOne) {
    std::string raw = tree.path("disk.img");
    makeVolume(raw, kFatKinds[0]);
    shellOutput("cd '" + tree.root() +
                "' && qemu-img convert -O qcow2 disk.img a.qcow2 && qemu-img create -q -f qcow2 "
                "-b a.qcow2 -F qcow2 b.qcow2 && qemu-img rebase -u -b b.qcow2 -F qcow2 a.qcow2");
    std::string a = tree.path("a.qcow2");
    std::string want = a + ": the backing files of the qcow2 image lead back to one another: " + a +
                       " -> b.qcow2 -> a.qcow2";
    EXPECT_EQ(refusal(a), want);
    EXPECT_EQ(refusal(a + ":ro"), want);
    std::string out;
    int status = shell("echo exit | " TORVENIL_BINARY " --drive C='" + a + "' 2>&1", &out);
    EXPECT_EQ(status, 2) << out;
    EXPECT_EQ(out, "torvenil: " + want + "\n");
    // A chain that ends is no loop.
    shellOutput("cd '" + tree.root() + "' && qemu-img rebase -u -b disk.img -F raw a.qcow2");
    EXPECT_TRUE(openOk(tree.path("b.qcow2")));
}

}  // namespace
}  // namespace fattest
