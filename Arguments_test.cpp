#include "Arguments.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fat/ImageFixtures.h"
#include "tests/Session.h"
#include "tests/TempTree.h"

namespace arguments {
namespace {

using platform::MachineSetup;

Outcome parse(std::vector<std::string> args, std::string* err = nullptr,
              std::string* out = nullptr) {
    args.insert(args.begin(), "torvenil");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    Outcome outcome = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    std::string o = ::testing::internal::GetCapturedStdout();
    std::string e = ::testing::internal::GetCapturedStderr();
    if (err) *err = e;
    if (out) *out = o;
    return outcome;
}

TEST(CommandLine, BadOptionsPrintOneLineAndExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--drive"},
        {"--drive", "C"},
        {"--drive", "CC=/tmp"},
        {"--drive", "1=/tmp"},
        {"--drive", "C="},
        {"--drive", "C=/a", "--drive", "c=/b"},
        {"--cdrom"},
        {"--cdrom", "DE"},
        {"--cdrom", "5"},
        {"--heap"},
        {"--heap", "12k"},
        {"--heap", "-5"},
        {"--heap", ""},
        {"--heap", "0"},
        {"--heap=000"},
        {"--frobnicate"},
        {"extra"},
        {"--help", "--bad"},
    };
    for (const auto& args : cases) {
        std::string err, out;
        Outcome outcome = parse(args, &err, &out);
        std::string shown = args[0] + (args.size() > 1 ? " " + args[1] : "");
        EXPECT_EQ(outcome.kind, Outcome::Kind::exitNow) << shown;
        EXPECT_EQ(outcome.exitCode, 2) << shown;
        EXPECT_EQ(out, "") << shown;
        ASSERT_FALSE(err.empty()) << shown;
        EXPECT_EQ(err.rfind("torvenil: ", 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    std::string err;
    parse({"--drive", "C=/a", "--drive", "c=/b"}, &err);
    EXPECT_NE(err.find("C:"), std::string::npos) << err;
}

TEST(CommandLine, GoodOptionsFillTheSetup) {
    Outcome o =
        parse({"--drive", "c=/srv/win98", "--drive=D=/srv/d=x", "--cdrom", "e", "--heap=65536"});
    ASSERT_EQ(o.kind, Outcome::Kind::run);
    ASSERT_EQ(o.setup.drives.size(), 2u);
    EXPECT_EQ(o.setup.drives[0].letter, 'C');
    EXPECT_EQ(o.setup.drives[0].hostPath, "/srv/win98");
    EXPECT_EQ(o.setup.drives[1].letter, 'D');
    EXPECT_EQ(o.setup.drives[1].hostPath, "/srv/d=x");
    EXPECT_EQ(o.setup.cdromDrive, 'E');
    EXPECT_EQ(o.setup.heapBytes, 65536);
    EXPECT_EQ(parse({}).setup.drives.size(), 0u);
}

TEST(CommandLine, HelpAndVersionPrintOnStdoutAndExitWithZero) {
    std::string out;
    Outcome o = parse({"--version"}, nullptr, &out);
    EXPECT_EQ(o.kind, Outcome::Kind::exitNow);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(out, "torvenil 0.76\n");
    o = parse({"--help"}, nullptr, &out);
    EXPECT_EQ(o.exitCode, 0);
    for (const char* option : {"--drive X=PATH", "--cdrom X", "--heap BYTES", "--drives"})
        EXPECT_NE(out.find(option), std::string::npos) << option;
    for (size_t at = 0, end = 0; at < out.size(); at = end + 1) {
        end = out.find('\n', at);
        EXPECT_LE(end - at, 79u) << out.substr(at, end - at);
    }
}

TEST(CommandLine, DrivesAsksForTheMappingWithTheOtherOptions) {
    std::string out, err;
    Outcome o = parse({"--drive", "C=/srv/win98", "--drives", "--cdrom=E"}, &err, &out);
    EXPECT_EQ(o.kind, Outcome::Kind::listDrives);
    ASSERT_EQ(o.setup.drives.size(), 1u);
    EXPECT_EQ(o.setup.drives[0].hostPath, "/srv/win98");
    EXPECT_EQ(o.setup.cdromDrive, 'E');
    EXPECT_EQ(out + err, "");
    // A bad option still wins: nothing is opened.
    EXPECT_EQ(parse({"--drives", "--drive", "C"}).exitCode, 2);
}

TEST(Machine, TheProgramRefusesBadOptionsBeforeWritingAnything) {
    testsupport::TempTree tree;
    const std::vector<std::string> commands = {
        "--drive C=" + tree.path("missing"),
        "--drive C=" + tree.root() + " --drive C=" + tree.root(),
        "--bogus",
    };
    for (const std::string& args : commands) {
        std::string command = "cd '" + tree.root() + "' && '" TORVENIL_BINARY "' " + args +
                              " </dev/null >out.txt 2>err.txt";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << args;
        EXPECT_EQ(WEXITSTATUS(status), 2) << args;
        EXPECT_EQ(tree.read("out.txt"), "") << args;
        std::string err = tree.read("err.txt");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(tree.list(""), (std::vector<std::string>{"err.txt", "out.txt"})) << args;
    }
}

// --drives in-process: stdout and stderr of printDrives, and its exit code.
struct DrivesOutcome {
    int exitCode = -1;
    std::string out, err;
};

DrivesOutcome listDrives(const MachineSetup& setup) {
    DrivesOutcome o;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    o.exitCode = printDrives(setup);
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    return o;
}

TEST(DrivesOption, NamesEachFolderAndImageWithFormatPartitionAndWriteAccess) {
    if (!fattest::havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
    testsupport::TempTree tree;
    tree.mkdir("c");
    tree.mkdir("work");
    const std::string bare = tree.path("floppy.img");
    fattest::makeVolume(bare, fattest::kFatKinds[0]);
    const std::string disk = tree.path("disk.img");
    fattest::partitionDisk(disk, 200000,
                           "label: dos\nstart=63, size=70000, type=6\n"
                           "start=70063, size=120000, type=5\n"
                           "start=70126, size=100000, type=6\n");
    fattest::makeVolumeAt(disk, fattest::kFatKinds[1], 70126);
    MachineSetup setup;
    setup.workingDirectory = tree.path("work");
    setup.cdromDrive = 'R';
    setup.drives = {{'E', disk + ":p5:ro"}, {'c', tree.path("c")}, {'A', bare}};
    DrivesOutcome o = listDrives(setup);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, "A: FAT12 volume of 4096 KiB, the whole raw disk image " + bare +
                         ", read-write\n"
                         "C: host folder " +
                         tree.path("c") +
                         "\n"
                         "E: FAT16 volume of 32 MiB, partition 5 of the raw disk image " +
                         disk +
                         ", read-only\n"
                         "working folder (torvenil.os, torvenil.log, torvenil.his): " +
                         tree.path("work") + "\nCD-ROM drive: R:\n");
    // Nothing is left open or written: the same image opens again at once.
    EXPECT_EQ(tree.list("work"), std::vector<std::string>{});
    EXPECT_EQ(listDrives(setup).exitCode, 0);
}

TEST(DrivesOption, WithoutDrivesCIsTheWorkingFolderAndAFailureIsTheRunsOwn) {
    testsupport::TempTree tree;
    MachineSetup setup;
    setup.workingDirectory = tree.root();
    DrivesOutcome o = listDrives(setup);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "C: host folder " + tree.root() +
                         "\nworking folder (torvenil.os, torvenil.log, torvenil.his): " +
                         tree.root() + "\n");
    setup.drives = {{'D', tree.path("missing")}};
    o = listDrives(setup);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "torvenil: " + tree.path("missing") + ": no such directory or disk image\n");
}

// The hint on stderr: exactly when no --drive was given and the search found
// no installation; the DOS screen ends as it always does.
TEST(StartHint, ShownExactlyWithoutDriveOptionsAndWithoutAnInstallation) {
    struct Case {
        bool driveGiven;
        bool installation;
        bool hint;
    };
    for (const Case& c : {Case{false, false, true}, Case{false, true, false},
                          Case{true, false, false}, Case{true, true, false}}) {
        testsupport::TempTree drive, work;
        if (c.installation) drive.write("WINDOWS/WIN.COM", "MZ");
        testsupport::SessionSetup s;
        s.input = "exit\r";
        s.workDir = c.driveGiven ? work.root() : drive.root();
        if (c.driveGiven) s.drives = {{'C', drive.root()}};
        testsupport::SessionResult r = testsupport::runSession(s);
        std::string shown = std::string(c.driveGiven ? "--drive, " : "no --drive, ") +
                            (c.installation ? "installation" : "none");
        EXPECT_EQ(r.exitCode, 0) << shown;
        const std::string notFound = "\r Windows not found!\r\n";
        bool endsNotFound =
            r.output.size() >= notFound.size() &&
            r.output.compare(r.output.size() - notFound.size(), notFound.size(), notFound) == 0;
        EXPECT_EQ(endsNotFound, !c.installation) << shown;
        if (!c.hint) {
            EXPECT_EQ(r.hint, "") << shown;
            continue;
        }
        EXPECT_EQ(r.hint.rfind("torvenil: no Windows installation on C:, the current directory " +
                                   drive.root(),
                               0),
                  0u)
            << r.hint;
        EXPECT_NE(r.hint.find("--drive C=PATH"), std::string::npos) << r.hint;
        EXPECT_NE(r.hint.find("disk image"), std::string::npos) << r.hint;
        EXPECT_EQ(r.hint.find('\n'), std::string::npos) << r.hint;
    }
}

// The same through the program itself: one line on stderr, after the screen.
TEST(StartHint, TheProgramPrintsItOnStderrOnly) {
    testsupport::TempTree tree;
    tree.mkdir("empty");
    tree.mkdir("other");
    const std::vector<std::pair<std::string, int>> runs = {{"", 1}, {"--drive C=../other", 0}};
    for (const auto& [args, hintLines] : runs) {
        std::string command = "cd '" + tree.path("empty") + "' && '" TORVENIL_BINARY "' " + args +
                              " </dev/null >../out.txt 2>../err.txt";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << args;
        EXPECT_EQ(WEXITSTATUS(status), 0) << args;
        const std::string out = tree.read("out.txt");
        const std::string notFound = "\r Windows not found!\r\n";
        ASSERT_GE(out.size(), notFound.size()) << out;
        EXPECT_EQ(out.substr(out.size() - notFound.size()), notFound) << out;
        std::string err = tree.read("err.txt");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), hintLines) << err;
        EXPECT_EQ(err.find("--drive C=PATH") != std::string::npos, hintLines == 1) << err;
    }
}

}  // namespace
}  // namespace arguments
