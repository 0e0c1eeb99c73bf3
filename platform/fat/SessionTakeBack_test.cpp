// A whole session taken back with QEMU's own tools: under --snapshot an
// internal snapshot of the qcow2 made before the first write, under
// --overlay a new qcow2 on top of the image that takes every write. The
// images are made with mkfs.fat and mtools, converted with qemu-img, and
// what is left is checked with qemu-img, cmp and mtools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Arguments.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace fattest {
namespace {

// Junk to remove and lines to wash in the small Windows tree, then away.
constexpr const char* kWritingInput = "remove/junk\rwash\rexit\r";

// The snapshot name the session's fixed clock gives (SessionSetup's date
// and time).
constexpr const char* kSnapshotName = "torvenil-20081216-090503";

// The tags qemu-img lists for the image, in its order.
std::vector<std::string> snapshotTags(const std::string& image) {
    std::vector<std::string> tags;
    std::string list = shellOutput("qemu-img snapshot -l '" + image + "'");
    size_t at = list.find("\nID ");
    if (at == std::string::npos) return tags;
    for (size_t line = list.find('\n', at + 1); line != std::string::npos;
         line = list.find('\n', line + 1)) {
        size_t from = line + 1;
        size_t tagAt = list.find_first_not_of(' ', list.find(' ', from));
        if (from >= list.size() || tagAt == std::string::npos) break;
        tags.push_back(list.substr(tagAt, list.find(' ', tagAt) - tagAt));
    }
    return tags;
}

// What the program does from outside: exit code, stdout, stderr.
struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the program in work with args and empty input; maxFileBytes limits
// the size of every file it and its children write (a full disk, for the
// tools that grow a file), with SIGXFSZ ignored so that a write past the
// limit fails as on a full disk; path replaces PATH when not empty.
ProgramRun runProgram(const std::string& work, const std::vector<std::string>& args,
                      const std::string& path = "", rlim_t maxFileBytes = RLIM_INFINITY) {
    ProgramRun run;
    std::string outFile = work + "/../out.txt", errFile = work + "/../err.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (::chdir(work.c_str()) != 0) ::_exit(126);
        if (!path.empty()) ::setenv("PATH", path.c_str(), 1);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{maxFileBytes, maxFileBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<char*> argv{const_cast<char*>(TORVENIL_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TORVENIL_BINARY, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readHostFile(outFile);
    run.err = readHostFile(errFile);
    ::unlink(outFile.c_str());
    ::unlink(errFile.c_str());
    return run;
}

std::string sha(const std::string& file) {
    std::string line = shellOutput("sha256sum '" + file + "'");
    return line.substr(0, line.find(' '));
}

// 0 when qemu-img finds the two images' disks equal, 1 when they differ.
int compareImages(const std::string& a, const std::string& b) {
    return shell("qemu-img compare -q '" + a + "' '" + b + "'");
}

// The small Windows tree on two FAT16 partitions of a raw disk (the second
// one empty), and the same disk as a qcow2.
class SessionTakeBack : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!havePeerTools()) GTEST_SKIP() << "mtools, dosfstools, sfdisk or qemu-utils missing";
        tree.mkdir("work");
        tree.mkdir("src");
        partitionDisk(rawDisk(), 140000,
                      "label: dos\nstart=2048, size=66000, type=6\n"
                      "start=70000, size=66000, type=6\n");
        VolumeAt first = makeVolumeAt(rawDisk(), kFatKinds[1], 2048);
        makeVolumeAt(rawDisk(), kFatKinds[1], 70000);
        fillWindowsTree(first, tree.path("src"));
        shellOutput("rm -r '" + tree.path("src") + "'");
        shellOutput("qemu-img convert -f raw -O qcow2 '" + rawDisk() + "' '" + qcow2() + "'");
    }

    std::string rawDisk() const { return tree.path("disk.img"); }
    std::string qcow2() const { return tree.path("disk.qcow2"); }
    std::string work() const { return tree.path("work"); }

    testsupport::SessionResult run(const std::string& drive, const std::string& input,
                                   bool snapshot, const std::string& overlay = "",
                                   const std::string& workDir = "") {
        testsupport::SessionSetup setup;
        setup.drives = {{'C', drive}};
        setup.workDir = workDir.empty() ? work() : workDir;
        setup.input = input;
        setup.snapshot = snapshot;
        if (!overlay.empty()) setup.overlays = {{'C', overlay}};
        return testsupport::runSession(setup);
    }

    testsupport::TempTree tree;
};

// A snapshot of the same name made earlier (by hand, or a session in the
// same second) is kept, and the session's gets the next suffix.
TEST_F(SessionTakeBack, ASnapshotTakesTheWholeSessionBack) {
    shellOutput("qemu-img snapshot -c " + std::string(kSnapshotName) + " '" + qcow2() + "'");
    const std::string pristine = tree.path("pristine.qcow2");
    shellOutput("cp '" + qcow2() + "' '" + pristine + "'");
    const std::string name = std::string(kSnapshotName) + "-2";

    testsupport::SessionResult r = run(qcow2(), kWritingInput, true);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.hasLine(" Removed junk data completly"));
    EXPECT_EQ(
        r.notes,
        (std::vector<std::string>{
            "torvenil: " + qcow2() + ": snapshot " + name +
                " taken; to take the session back: qemu-img snapshot -a " + name + " " + qcow2(),
            "torvenil: " + qcow2() + ": to take the session back: qemu-img snapshot -a " + name +
                " " + qcow2()}));
    EXPECT_EQ(snapshotTags(qcow2()), (std::vector<std::string>{kSnapshotName, name}));
    ASSERT_EQ(compareImages(pristine, qcow2()), 1) << "the session changed nothing";
    EXPECT_EQ(shell("qemu-img check -q '" + qcow2() + "'"), 0);

    shellOutput("qemu-img snapshot -a " + name + " '" + qcow2() + "'");
    EXPECT_EQ(compareImages(pristine, qcow2()), 0);
}

// Nothing written: the snapshot goes again once the server has let go. A
// read-only drive gets none at all, nothing it does can change the image.
TEST_F(SessionTakeBack, ASessionThatWritesNothingLeavesNoSnapshot) {
    testsupport::SessionResult r = run(qcow2(), "dir/media\rexit\r", true);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.notes, (std::vector<std::string>{
                           "torvenil: " + qcow2() + ": snapshot " + kSnapshotName +
                               " taken; to take the session back: qemu-img snapshot -a " +
                               kSnapshotName + " " + qcow2(),
                           "torvenil: " + qcow2() + ": the session wrote nothing; snapshot " +
                               kSnapshotName + " deleted"}));
    EXPECT_EQ(snapshotTags(qcow2()), std::vector<std::string>{});
    EXPECT_EQ(shell("qemu-img check -q '" + qcow2() + "'"), 0);

    r = run(qcow2() + ":ro", "dir/media\rexit\r", true);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.notes, std::vector<std::string>{});
    EXPECT_EQ(snapshotTags(qcow2()), std::vector<std::string>{});
    r = run(qcow2(), "exit\r", false);
    EXPECT_EQ(r.notes, std::vector<std::string>{});
    EXPECT_EQ(snapshotTags(qcow2()), std::vector<std::string>{});
    EXPECT_EQ(compareImages(rawDisk(), qcow2()), 0);
}

// The same session on a copy of the disk without the option and, through
// an overlay, on the partition its suffix names: the image under the
// overlay keeps every byte, and committing the overlay gives the disk the
// plain session left, byte for byte (the session's clock is fixed).
TEST_F(SessionTakeBack, AnOverlayTakesTheWritesAndItsCommitIsThePlainSession) {
    const std::string plain = tree.path("plain.img"), overlay = tree.path("session.qcow2");
    shellOutput("cp '" + rawDisk() + "' '" + plain + "'");
    tree.mkdir("work2");
    const std::string before = sha(rawDisk());

    testsupport::SessionResult onPlain = run(plain + ":p1", kWritingInput, false);
    testsupport::SessionResult onOverlay =
        run(rawDisk() + ":p1", kWritingInput, false, overlay, tree.path("work2"));
    EXPECT_EQ(onOverlay.exitCode, 0);
    EXPECT_EQ(onOverlay.lines(), onPlain.lines());
    EXPECT_TRUE(onOverlay.hasLine(" Removed junk data completly"));
    EXPECT_EQ(onOverlay.notes,
              std::vector<std::string>{"torvenil: " + rawDisk() +
                                       " is unchanged; the session's writes are in " + overlay +
                                       ": keep them with qemu-img commit " + overlay +
                                       ", or drop them with rm " + overlay});
    EXPECT_EQ(sha(rawDisk()), before);
    ASSERT_NE(sha(plain), before) << "the session changed nothing";
    EXPECT_EQ(shell("qemu-img check -q '" + overlay + "'"), 0);
    EXPECT_NE(shellOutput("qemu-img info '" + overlay + "'").find("backing file: " + rawDisk()),
              std::string::npos);
    for (const char* kept : {"torvenil.log", "torvenil.his"})
        EXPECT_EQ(tree.read(std::string("work2/") + kept), tree.read(std::string("work/") + kept));

    // Dropping the overlay is deleting it: the original was never written.
    const std::string copy = tree.path("copy.qcow2");
    shellOutput("cp '" + overlay + "' '" + copy + "'");
    shellOutput("rm '" + overlay + "'");
    EXPECT_EQ(sha(rawDisk()), before);
    shellOutput("qemu-img commit -q '" + copy + "'");
    EXPECT_EQ(sha(rawDisk()), sha(plain));
    FsckReport report = fsck(VolumeAt{rawDisk(), 2048 * 512, 66000 * 512}, tree.root());
    EXPECT_TRUE(report.clean()) << report.output;
}

// Two partitions of one qcow2 share its one snapshot; a drive with an
// overlay needs none under --snapshot, its image is only read.
TEST_F(SessionTakeBack, OneSnapshotPerImageAndAnOverlayBesideIt) {
    const std::string overlay = tree.path("d.qcow2"), before = sha(rawDisk());
    testsupport::SessionSetup setup;
    setup.drives = {{'C', qcow2() + ":p1"}, {'D', rawDisk() + ":p2"}, {'E', qcow2() + ":p2"}};
    setup.workDir = work();
    setup.input = "remove/junk\rexit\r";
    setup.snapshot = true;
    setup.overlays = {{'D', overlay}};
    testsupport::SessionResult r = testsupport::runSession(setup);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.hasLine(" Removed junk data completly"));
    ASSERT_EQ(r.notes.size(), 3u);
    EXPECT_EQ(r.notes[0], "torvenil: " + qcow2() + ": snapshot " + kSnapshotName +
                              " taken; to take the session back: qemu-img snapshot -a " +
                              kSnapshotName + " " + qcow2());
    // An image closes with the last of its drives, in letter order: the
    // qcow2 with E:.
    EXPECT_EQ(r.notes[1], "torvenil: " + rawDisk() + " is unchanged; the session's writes are in " +
                              overlay + ": keep them with qemu-img commit " + overlay +
                              ", or drop them with rm " + overlay);
    EXPECT_EQ(r.notes[2], "torvenil: " + qcow2() +
                              ": to take the session back: qemu-img snapshot -a " + kSnapshotName +
                              " " + qcow2());
    EXPECT_EQ(snapshotTags(qcow2()), std::vector<std::string>{kSnapshotName});
    EXPECT_EQ(snapshotTags(overlay), std::vector<std::string>{});
    EXPECT_EQ(sha(rawDisk()), before);
}

TEST_F(SessionTakeBack, DrivesShowsBothAndMakesNeither) {
    tree.mkdir("folder");
    platform::MachineSetup setup;
    setup.workingDirectory = work();
    setup.drives = {{'C', qcow2()}, {'D', rawDisk() + ":p2"}, {'E', qcow2() + ":p2:ro"}};
    setup.snapshot = true;
    setup.overlays = {{'D', tree.path("new.qcow2")}};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int code = arguments::printDrives(setup);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "C: FAT16 volume of 32 MiB, partition 1 of the qcow2 image " + qcow2() +
                       ", read-write, under a snapshot taken at start\n"
                       "D: FAT16 volume of 32 MiB, partition 2 of the raw disk image " +
                       rawDisk() + ", only read: the writes go to the new qcow2 overlay " +
                       tree.path("new.qcow2") +
                       "\n"
                       "E: FAT16 volume of 32 MiB, partition 2 of the qcow2 image " +
                       qcow2() +
                       ", read-only\n"
                       "working folder (torvenil.os, torvenil.log, torvenil.his): " +
                       work() + "\n");
    EXPECT_EQ(snapshotTags(qcow2()), std::vector<std::string>{});
    EXPECT_FALSE(tree.exists("new.qcow2"));
}

// Holds an open-file-description lock on a file, as a running QEMU does,
// or a flock, as another Torvenil does.
class HeldByEmulator {
  public:
    HeldByEmulator(const std::string& file, bool byFlock) : fd_(::open(file.c_str(), O_RDWR)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 100;  // one of the bytes QEMU locks
        lock.l_len = 1;
        held_ = fd_ >= 0 && (byFlock ? ::flock(fd_, LOCK_EX | LOCK_NB) == 0
                                     : ::fcntl(fd_, F_OFD_SETLK, &lock) == 0);
    }
    ~HeldByEmulator() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldByEmulator(const HeldByEmulator&) = delete;
    HeldByEmulator& operator=(const HeldByEmulator&) = delete;
    bool held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

// Each refusal through the program itself: exit code 2, nothing on the
// screen, one line on stderr, and nothing made or written: the images keep
// every byte and every snapshot they had, no overlay file is left, the
// working folder stays empty.
TEST_F(SessionTakeBack, EveryRefusalIsOneLineAndLeavesEverythingAsItWas) {
    tree.mkdir("folder");
    tree.mkdir("nothing");  // a PATH without qemu-img
    const std::string readOnly = tree.path("locked.qcow2"), dataFile = tree.path("data.qcow2");
    shellOutput("cp '" + qcow2() + "' '" + readOnly + "' && chmod 0444 '" + readOnly + "'");
    // A qcow2 whose data lies in a raw file beside it has no room for
    // internal snapshots.
    shellOutput("qemu-img convert -f raw -O qcow2 -o data_file='" + tree.path("data.raw") + "' '" +
                rawDisk() + "' '" + dataFile + "'");
    tree.write("old.qcow2", "someone's overlay");
    const std::string folder = tree.path("folder"), qemuImgDir = tree.path("qemu");
    // PATH with qemu-nbd but without qemu-img.
    tree.mkdir("qemu");
    shellOutput("ln -s \"$(command -v qemu-nbd)\" '" + qemuImgDir + "/qemu-nbd'");
    const std::string cannotSnapshot = ": cannot take a snapshot of the image: ";
    const std::string noTool =
        "qemu-img is needed for --snapshot and --overlay: install the Debian package qemu-utils";
    const std::string inUse =
        ": the disk image is in use by another program (shut the emulator down first)";
    struct Case {
        std::vector<std::string> args;
        std::string line;       // stderr without its line end; "*" ends a prefix
        std::string held = "";  // a file an emulator has open
        std::string path = "";
        rlim_t maxFileBytes = RLIM_INFINITY;
        bool byFlock = false;  // held by another Torvenil, not an emulator
    };
    const std::vector<Case> cases = {
        {{"--snapshot", "--drive", "C=../disk.img"},
         "torvenil: ../disk.img: --snapshot takes only qcow2 images, not a raw disk image (use "
         "--overlay for it)"},
        {{"--snapshot", "--drive", "C=../disk.qcow2", "--drive", "D=../folder"},
         "torvenil: --snapshot: D: is the host folder " + folder +
             ", which no snapshot can take back (give only disk images)"},
        {{"--snapshot"},
         "torvenil: --snapshot: C: is the host folder " + work() +
             ", which no snapshot can take back (give only disk images)"},
        {{"--snapshot", "--drive", "C=../locked.qcow2"},
         "torvenil: ../locked.qcow2: --snapshot needs an image file that may be written (add :ro "
         "to open it read-only, without a snapshot)"},
        {{"--snapshot", "--drive", "C=../disk.qcow2"}, "torvenil: ../disk.qcow2" + inUse, qcow2()},
        {{"--snapshot", "--drive", "C=../disk.qcow2"},
         "torvenil: ../disk.qcow2" + inUse,
         qcow2(),
         "",
         RLIM_INFINITY,
         true},
        {{"--snapshot", "--drive", "C=../data.qcow2"},
         "torvenil: ../data.qcow2" + cannotSnapshot + "qemu-img: Could not create snapshot '*"},
        {{"--snapshot", "--drive", "C=../disk.qcow2"},
         "torvenil: ../disk.qcow2" + cannotSnapshot + noTool,
         "",
         qemuImgDir},
        // A disk too full for the snapshot's tables.
        {{"--snapshot", "--drive", "C=../disk.qcow2"},
         "torvenil: ../disk.qcow2" + cannotSnapshot + "qemu-img: *",
         "",
         "",
         4096},
        {{"--overlay", "C=../old.qcow2", "--drive", "C=../disk.img"},
         "torvenil: ../old.qcow2: the overlay file exists already; Torvenil never overwrites one: "
         "name a new file"},
        {{"--drive", "C=../folder", "--overlay", "C=../new.qcow2"},
         "torvenil: --overlay C=../new.qcow2: C: is the host folder " + folder +
             "; an overlay needs a disk image"},
        {{"--overlay", "C=../new.qcow2", "--drive", "C=../disk.img"},
         "torvenil: ../disk.img" + inUse,
         rawDisk()},
        {{"--overlay", "C=../new.qcow2", "--drive", "C=../disk.img"},
         "torvenil: ../disk.img" + inUse,
         rawDisk(),
         "",
         RLIM_INFINITY,
         true},
        {{"--overlay", "C=../new.qcow2", "--drive", "C=../disk.img"},
         "torvenil: ../new.qcow2: cannot make the overlay: " + noTool,
         "",
         qemuImgDir},
        {{"--overlay", "C=../new.qcow2", "--drive", "C=../disk.img"},
         "torvenil: ../new.qcow2: cannot make the overlay: qemu-img: *",
         "",
         "",
         4096},
        {{"--overlay", "C=../new.qcow2", "--drive", "C=../disk.img", "--drive", "D=../disk.img:p2"},
         "torvenil: ../disk.img: give every drive on this image the same --overlay, or none"},
        {{"--overlay", "D=../new.qcow2", "--drive", "C=../disk.img"},
         "torvenil: --overlay D=../new.qcow2: drive D: is not given with --drive"},
        {{"--drive", "C=../disk.img", "--overlay", "C=../new.qcow2", "--overlay", "c=../b.qcow2"},
         "torvenil: --overlay: drive C: is given twice"},
    };
    const std::string rawBefore = sha(rawDisk()), qcow2Before = sha(qcow2());
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        std::optional<HeldByEmulator> emulator;
        if (!c.held.empty()) {
            emulator.emplace(c.held, c.byFlock);
            ASSERT_TRUE(emulator->held()) << shown;
        }
        std::string path = c.path.empty() ? std::string(std::getenv("PATH")) : c.path;
        ProgramRun r = runProgram(work(), c.args, path, c.maxFileBytes);
        emulator.reset();
        EXPECT_EQ(r.exitCode, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        size_t star = c.line.find('*');
        if (star == std::string::npos) {
            EXPECT_EQ(r.err, c.line + "\n") << shown;
        } else {
            EXPECT_EQ(r.err.substr(0, star), c.line.substr(0, star)) << shown << "\n" << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        EXPECT_EQ(sha(rawDisk()), rawBefore) << shown;
        EXPECT_EQ(sha(qcow2()), qcow2Before) << shown;
        EXPECT_EQ(snapshotTags(qcow2()), std::vector<std::string>{}) << shown;
        EXPECT_EQ(snapshotTags(dataFile), std::vector<std::string>{}) << shown;
        EXPECT_FALSE(tree.exists("new.qcow2")) << shown;
        EXPECT_EQ(tree.read("old.qcow2"), "someone's overlay") << shown;
        EXPECT_EQ(tree.list("work"), std::vector<std::string>{}) << shown;
    }
}

// Through the program itself: the snapshot's line comes before the screen,
// the closing lines after it, on stderr only.
TEST_F(SessionTakeBack, TheProgramNamesTheSnapshotAndTheOverlayOnStderr) {
    ProgramRun r = runProgram(work(), {"--snapshot", "--drive", "C=../disk.qcow2"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Windows found"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("snapshot"), std::string::npos) << r.out;
    std::vector<std::string> lines;
    for (size_t at = 0, end = 0; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.err.substr(at, end - at));
    ASSERT_EQ(lines.size(), 2u) << r.err;
    const std::string taken = "torvenil: ../disk.qcow2: snapshot torvenil-";
    ASSERT_EQ(lines[0].substr(0, taken.size()), taken) << lines[0];
    std::string name = lines[0].substr(taken.size() - 9, 24);
    EXPECT_EQ(lines[0], "torvenil: ../disk.qcow2: snapshot " + name +
                            " taken; to take the session back: qemu-img snapshot -a " + name +
                            " ../disk.qcow2");
    EXPECT_EQ(lines[1],
              "torvenil: ../disk.qcow2: the session wrote nothing; snapshot " + name + " deleted");
    EXPECT_EQ(snapshotTags(qcow2()), std::vector<std::string>{});

    tree.mkdir("work/a b");
    r = runProgram(work() + "/a b",
                   {"--overlay", "C=../../it's.qcow2", "--drive", "C=../../disk.img:p1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err,
              "torvenil: ../../disk.img is unchanged; the session's writes are in "
              "../../it's.qcow2: keep them with qemu-img commit '../../it'\\''s.qcow2', or "
              "drop them with rm '../../it'\\''s.qcow2'\n");
    EXPECT_TRUE(tree.exists("it's.qcow2"));
}

}  // namespace
}  // namespace fattest
