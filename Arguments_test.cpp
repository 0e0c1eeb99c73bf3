/*
 * Checks the option reading, the drive listing and the hint at two levels: inside the test
 * process, through parse, listDrives and testsupport::runSession, and as a separate program
 * started with std::system, its streams sent to files. The CommandLine tests look at the Outcome
 * and the printed text without opening a drive. The others work on temporary folders or disk
 * images, and many compare whole messages, so a changed wording in the options code has to be
 * changed here as well. Tests that need disk images skip themselves when the tools for making them
 * are missing.
 */
#include "Arguments.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ImageFixture.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace arguments {
namespace {

using platform::MachineSetup;

// The program name goes in front because parseCommandLine starts reading at argv[1]. Both streams
// are captured on each call, asked for or not, so the parser's messages stay out of the test log.
Outcome parse(std::vector<std::string> args, std::string* err = nullptr,
              std::string* out = nullptr) {
    args.insert(args.begin(), "torvenil");
    std::vector<const char*> argv;
    // These pointers look into the strings of args, so args must not change after this loop. No
    // null pointer closes the list; the parser goes by argc alone.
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
    // Each row has to fail, but not at the same stage. Apart from the lone --overlay, the overlay
    // rows get through the argument loop and fail only when applyOverlay runs after it.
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
        {"-x"},
        {""},
        {"--help", "--bad"},
        // A bare path is drive C:, so it meets a second C: as --drive does.
        {"/a", "/b"},
        {"/a", "--drive", "c=/b"},
        {"--drive=C=/a", "/b"},
        {"--overlay"},
        {"--overlay", "C"},
        {"--overlay", "C="},
        {"--overlay", "1=/o.qcow2", "--drive", "C=/a"},
        {"--overlay", "D=/o.qcow2", "--drive", "C=/a"},
        {"--overlay=C=/o.qcow2", "--drive", "C=/a", "--overlay", "c=/p.qcow2"},
    };
    for (const auto& args : cases) {
        std::string err, out;
        Outcome outcome = parse(args, &err, &out);
        // The first two arguments are enough to label a failure; args[0] exists because no row is
        // empty.
        std::string shown = args[0] + (args.size() > 1 ? " " + args[1] : "");
        EXPECT_EQ(outcome.kind, Outcome::Kind::exitNow) << shown;
        EXPECT_EQ(outcome.exitCode, 2) << shown;
        EXPECT_EQ(out, "") << shown;
        // This has to be an ASSERT: for an empty text find gives npos and size() - 1 wraps round
        // to the same value, so the newline check below would pass.
        ASSERT_FALSE(err.empty()) << shown;
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(err.rfind("torvenil: ", 0), 0u) << err;
        // If the first newline is also the last character, there is exactly one line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    std::string err;
    // The second letter is typed as a small c, and the message still has to name the drive as C:.
    parse({"--drive", "C=/a", "--drive", "c=/b"}, &err);
    EXPECT_NE(err.find("C:"), std::string::npos) << err;
}

TEST(CommandLine, GoodOptionsFillTheSetup) {
    // Covers both ways of giving a value, as the next argument and after '=', together with
    // lower-case letters and a path that has an '=' of its own.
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
    EXPECT_FALSE(o.setup.snapshot);
    EXPECT_EQ(o.setup.overlays.size(), 0u);
    // The parser fills in no default drive. An empty list is what later makes C: the working
    // folder, which the DrivesOption tests check.
    EXPECT_EQ(parse({}).setup.drives.size(), 0u);
    // An overlay may come before the drive it belongs to.
    o = parse({"--overlay=d=/o/x=y.qcow2", "--snapshot", "--drive", "D=/d.img", "--overlay",
               "C=o.qcow2", "--drive=C=/c.img"});
    ASSERT_EQ(o.kind, Outcome::Kind::run);
    EXPECT_TRUE(o.setup.snapshot);
    EXPECT_EQ(o.setup.overlays,
              (std::map<char, std::string>{{'C', "o.qcow2"}, {'D', "/o/x=y.qcow2"}}));
}

TEST(CommandLine, ABarePathIsDriveCWithItsSuffixes) {
    // The parser does not interpret the suffixes: "disk.img:p2" has to arrive in hostPath unsplit.
    for (const char* path : {"win98.qcow2", "disk.img:p2", "/srv/win98", "d.img:p5:ro"}) {
        Outcome bare = parse({"--drive", "D=/srv/d", path, "--cdrom", "E"});
        Outcome named =
            parse({"--drive", "D=/srv/d", "--drive", std::string("C=") + path, "--cdrom", "E"});
        ASSERT_EQ(bare.kind, Outcome::Kind::run) << path;
        ASSERT_EQ(bare.setup.drives.size(), 2u) << path;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(bare.setup.drives[i].letter, named.setup.drives[i].letter) << path;
            EXPECT_EQ(bare.setup.drives[i].hostPath, named.setup.drives[i].hostPath) << path;
        }
        // C: is at index 1 because D: was given first and the list keeps the order of the command
        // line.
        EXPECT_EQ(bare.setup.drives[1].hostPath, path);
    }
    std::string bareErr, namedErr;
    parse({"/a", "--drive", "C=/b"}, &bareErr);
    parse({"--drive", "C=/a", "--drive", "C=/b"}, &namedErr);
    // Both messages speak of --drive, because a bare path is rewritten to "C=" plus the path and
    // sent through that option.
    EXPECT_EQ(bareErr, namedErr);
    // --drives takes no value, so the argument after it is still read as a bare path.
    EXPECT_EQ(parse({"--drives", "disk.img:p2"}).kind, Outcome::Kind::listDrives);
}

TEST(CommandLine, HelpAndVersionPrintOnStdoutAndExitWithZero) {
    std::string out;
    for (const char* version : {"--version", "-V"}) {
        Outcome o = parse({version}, nullptr, &out);
        EXPECT_EQ(o.kind, Outcome::Kind::exitNow) << version;
        EXPECT_EQ(o.exitCode, 0) << version;
        // The format %d.%02d pads the minor number to two digits, so a minor number of 5 would
        // read 0.05.
        EXPECT_EQ(out, "torvenil 0.76\n") << version;
    }
    std::string shortHelp;
    EXPECT_EQ(parse({"-h"}, nullptr, &shortHelp).exitCode, 0);
    Outcome o = parse({"--help"}, nullptr, &out);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(shortHelp, out);
    for (const char* option :
         {"--drive X=PATH", "--cdrom X", "--heap BYTES", "--drives", "-h, --help", "-V, --version",
          "[PATH]", "--drive C=PATH", "--snapshot", "--overlay X=FILE"})
        EXPECT_NE(out.find(option), std::string::npos) << option;
    // Walks the text line by line; end - at is the length of a line without its newline. After the
    // last newline at equals out.size() and the loop stops, which is why the text has to finish
    // with one.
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
    // Parsing only records that the listing is wanted; printing it is left to printDrives.
    EXPECT_EQ(out + err, "");
    // A bad option still wins: nothing is opened.
    EXPECT_EQ(parse({"--drives", "--drive", "C"}).exitCode, 2);
}

TEST(Machine, TheProgramRefusesBadOptionsBeforeWritingAnything) {
    testsupport::TempTree tree;
    // The first command passes the parser, which does not look at the disk, and fails when the
    // drive is opened. The other two are stopped by the parser itself. All three have to leave the
    // folder equally untouched.
    const std::vector<std::string> commands = {
        "--drive C=" + tree.path("missing"),
        "--drive C=" + tree.root() + " --drive C=" + tree.root(),
        "--bogus",
    };
    for (const std::string& args : commands) {
        // TORVENIL_BINARY expands to a string literal that joins its neighbours, so no + stands
        // around it. Input from /dev/null ends at once, so a shell that did start would not wait
        // for keys.
        std::string command = "cd '" + tree.root() + "' && '" TORVENIL_BINARY "' " + args +
                              " </dev/null >out.txt 2>err.txt";
        int status = std::system(command.c_str());
        // WEXITSTATUS has a meaning only for a process that exited normally, so this is asserted
        // first.
        ASSERT_TRUE(WIFEXITED(status)) << args;
        EXPECT_EQ(WEXITSTATUS(status), 2) << args;
        EXPECT_EQ(tree.read("out.txt"), "") << args;
        std::string err = tree.read("err.txt");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // The two redirection targets are made by the calling shell. Nothing else may be there, so
        // no torvenil.os, torvenil.log or torvenil.his either.
        EXPECT_EQ(tree.list(""), (std::vector<std::string>{"err.txt", "out.txt"})) << args;
    }
}

// --drives in-process: stdout and stderr of printDrives, and its exit code.
struct DrivesOutcome {
    // printDrives returns 0 or 2, so -1 cannot be mistaken for a result of it.
    int exitCode = -1;
    std::string out, err;
};

// Opens the drives inside the test process. It can be called again and again because printDrives
// resets the machine before it returns, after a failure too.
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
    // Partition 1 covers sectors 63 to 70062 and the extended partition follows at 70063. The
    // logical partition lies inside that one, 63 sectors further on at 70126. Logical partitions
    // are numbered from 5, hence the :p5 below.
    fattest::partitionDisk(disk, 200000,
                           "label: dos\nstart=63, size=70000, type=6\n"
                           "start=70063, size=120000, type=5\n"
                           "start=70126, size=100000, type=6\n");
    // The offset has to equal the start of the logical partition in the script above, or the
    // volume would not lie where :p5 points.
    fattest::makeVolumeAt(disk, fattest::kFatKinds[1], 70126);
    MachineSetup setup;
    setup.workingDirectory = tree.path("work");
    setup.cdromDrive = 'R';
    // The drives are given out of order and one with a small letter, while the expected listing is
    // sorted and in capitals.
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
    // With no drives given, the working folder serves as C:. cdromDrive is not set either, so the
    // expected text has no CD-ROM line.
    setup.workingDirectory = tree.root();
    DrivesOutcome o = listDrives(setup);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "C: host folder " + tree.root() +
                         "\nworking folder (torvenil.os, torvenil.log, torvenil.his): " +
                         tree.root() + "\n");
    // The missing path is reported by openDrives, and printDrives returns before it puts any line
    // together, so stdout stays empty.
    setup.drives = {{'D', tree.path("missing")}};
    o = listDrives(setup);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "torvenil: " + tree.path("missing") + ": no such directory or disk image\n");
}

// The hint on stderr: whenever the search found no installation; without
// --drive it says how to map one. The DOS screen ends as it always does.
TEST(StartHint, ShownExactlyWhenNoInstallationWasFound) {
    struct Case {
        bool driveGiven;
        bool installation;
    };
    // All four combinations are run, since the installation decides whether there is a hint and
    // the given drive decides its wording.
    for (const Case& c :
         {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        testsupport::TempTree drive, work;
        if (c.installation) drive.write("WINDOWS/WIN.COM", "MZ");
        testsupport::SessionSetup s;
        s.input = "exit\r";
        // Without a given drive the working folder becomes C:, so in that case the tree that may
        // hold the installation has to be the working folder.
        s.workDir = c.driveGiven ? work.root() : drive.root();
        if (c.driveGiven) s.drives = {{'C', drive.root()}};
        testsupport::SessionResult r = testsupport::runSession(s);
        std::string shown = std::string(c.driveGiven ? "--drive, " : "no --drive, ") +
                            (c.installation ? "installation" : "none");
        EXPECT_EQ(r.exitCode, 0) << shown;
        const std::string notFound = "\r Windows not found!\r\n";
        // The length is tested first because the unsigned subtraction would wrap round for an
        // output shorter than the message.
        bool endsNotFound =
            r.output.size() >= notFound.size() &&
            r.output.compare(r.output.size() - notFound.size(), notFound.size(), notFound) == 0;
        EXPECT_EQ(endsNotFound, !c.installation) << shown;
        if (c.installation) {
            EXPECT_EQ(r.hint, "") << shown;
        } else if (c.driveGiven) {
            // The exact match also shows that no note was added: neither the folder above the
            // temporary tree nor one too deep may hold an installation.
            EXPECT_EQ(r.hint,
                      "torvenil: no Windows installation on C: (folder " + drive.root() + ")");
        } else {
            // Only the beginning is compared here; the advice that follows is looked for piece by
            // piece.
            EXPECT_EQ(r.hint.rfind("torvenil: no Windows installation on C:, the current "
                                   "directory " +
                                       drive.root(),
                                   0),
                      0u)
                << r.hint;
            EXPECT_NE(r.hint.find("--drive C=PATH"), std::string::npos) << r.hint;
            EXPECT_NE(r.hint.find("disk image"), std::string::npos) << r.hint;
            // The hint itself carries no line end. The test that runs the program counts exactly
            // one newline on stderr.
            EXPECT_EQ(r.hint.find('\n'), std::string::npos) << r.hint;
        }
    }
}

// Installations the search cannot reach are named: in the folder above a
// drive's root, or where the listing pattern (the folder's DOS path and
// "*.*") passes 79 characters. One folder short of that, the search finds
// it, so the hint and the search agree on the edge.
TEST(StartHint, NamesAnInstallationAboveTheRootOrTooDeepToReach) {
    struct Case {
        const char* name;
        // With the three characters of "*.*" a folder of 76 comes to 79 and still fits, while one
        // of 77 comes to 80 and does not.
        size_t folderLength;  // of the installation's DOS path, "C:\" and the last "\" included
        bool aboveRoot;
        const char* drives;  // "C" or "CD": the installation on the last one
    };
    for (const Case& c :
         {Case{"reached", 76, false, "C"}, Case{"one too deep", 77, false, "C"},
          Case{"deep on D:", 90, false, "CD"}, Case{"above the root", 0, true, "C"}}) {
        testsupport::TempTree tree, work;
        // The root of C: lies one level down so that c can hold an installation above it. The
        // folder above d is the top of the tree, which never gets one, so D: adds no such note.
        tree.mkdir("c/root");
        tree.mkdir("d");
        std::string installation;
        std::string dosFolder;
        // The last letter is the drive that gets the installation: for "CD" that is D, and C: is
        // searched in vain.
        char letter = c.drives[std::string(c.drives).size() - 1];
        if (c.aboveRoot) {
            installation = "c";
        } else {
            installation = letter == 'C' ? "c/root" : "d";
            dosFolder = std::string(1, letter) + ":\\";
            // The 3 is the length of "C:\" that the path starts with. Each name then adds itself
            // and a backslash, and the ASSERT in the last branch checks that the total is
            // folderLength.
            for (const std::string& name : testsupport::folderChain(3, c.folderLength, 'K')) {
                installation += "/" + name;
                dosFolder += name + "\\";
            }
        }
        tree.write(installation + "/WIN.COM", "MZ");
        testsupport::SessionSetup s;
        s.input = "exit\r";
        s.workDir = work.root();
        s.drives = {{'C', tree.path("c/root")}};
        if (letter == 'D') s.drives.push_back({'D', tree.path("d")});
        testsupport::SessionResult r = testsupport::runSession(s);
        // Each searched drive is listed with its folder, so in the D: case C: appears too although
        // it has nothing to report.
        const std::string searched = "torvenil: no Windows installation on C: (folder " +
                                     tree.path("c/root") + ")" +
                                     (letter == 'D' ? ", D: (folder " + tree.path("d") + ")" : "");
        if (c.folderLength == 76) {
            // Here the search must have found the folder itself and recorded it in torvenil.os,
            // which leaves nothing to hint at.
            EXPECT_NE(work.read("torvenil.os").find(dosFolder), std::string::npos) << c.name;
            EXPECT_EQ(r.hint, "") << c.name;
        } else if (c.aboveRoot) {
            EXPECT_EQ(r.hint, searched + "; the folder above C:'s root holds one: try --drive C=" +
                                  tree.path("c"))
                << c.name;
        } else {
            // Checks the premise of the case: with a chain of another length the hint would no
            // longer say anything about the limit.
            ASSERT_EQ(dosFolder.size(), c.folderLength) << c.name;
            EXPECT_EQ(r.hint, searched + "; " + dosFolder +
                                  " holds one, deeper than the 79 characters a DOS path can reach")
                << c.name;
        }
    }
}

// The look beyond reach starts where the search stopped: at the folders too
// deep to list and those it refused for want of memory, each walked level by
// level; what the search listed is not walked again. Every tree has folders
// the search entered on the way to the installations and beside them.
TEST(StartHint, LooksBeyondReachBelowWhatTheSearchLeftUnlisted) {
    // A 70-character DOS folder, then folders whose own paths reach 72
    // ("B", entered by the search) and 78 ("AAAAAAA", too deep to list).
    std::string chain, dosChain = "C:\\";
    for (const std::string& name : testsupport::folderChain(3, 70, 'K')) {
        chain += (chain.empty() ? "" : "/") + name;
        dosChain += name + "\\";
    }
    // From 70 characters "B\" leads to 72 and "AAAAAAA\" to 78. With "*.*" added that is 75, which
    // can be listed, and 81, which cannot. "B\CCCCCCC\" comes to 80 and is already too deep.
    ASSERT_EQ(dosChain.size(), 70u);
    struct Case {
        const char* name;
        std::vector<std::string> installations;  // below the chain
        std::string named;                       // below the DOS chain; "" none
        // 0 leaves the heap at its default size. The case with 100 bytes is the one where the
        // search runs short of memory.
        int64_t heapBytes = 0;
        bool aboveRoot = false;
    };
    // The installation on the higher level is named first: B/CCCCCCC lies two levels below the
    // chain, AAAAAAA/X/Y three. AAAAAAA/X and B/CCCCCCC are on the same level, so there the
    // earlier branch decides.
    const std::vector<Case> cases = {
        {"two levels below a folder too deep, under one entered",
         {"B/CCCCCCC/DD/EE"},
         "B\\CCCCCCC\\DD\\EE\\"},
        {"the shallower of two, in the later branch", {"AAAAAAA/X/Y", "B/CCCCCCC"}, "B\\CCCCCCC\\"},
        {"the earlier of two on one level", {"AAAAAAA/X", "B/CCCCCCC"}, "AAAAAAA\\X\\"},
        {"below a folder the search had no memory for", {"AAAAAAA/X"}, "AAAAAAA\\X\\", 100},
        {"nothing too deep", {}, ""},
        {"nothing too deep, one above the root", {}, "", 0, true},
    };
    for (const Case& c : cases) {
        testsupport::TempTree tree, work;
        // These folders are made for each case, so even with nothing installed the walk meets a
        // branch it can enter, one too deep to list and a short one beside them.
        tree.mkdir("c/root/" + chain + "/B/CCCCCCC/DD");
        tree.mkdir("c/root/" + chain + "/AAAAAAA/X/Y");
        tree.mkdir("c/root/SHORT/ONE/TWO");
        for (const std::string& at : c.installations)
            tree.write("c/root/" + chain + "/" + at + "/WIN.COM", "MZ");
        // This uses another marker than the rest: EXPLORER.EXE has to identify the folder above
        // the root just as WIN.COM does.
        if (c.aboveRoot) tree.write("c/EXPLORER.EXE", "MZ");
        testsupport::SessionSetup s;
        s.input = "exit\r";
        s.workDir = work.root();
        s.heapBytes = c.heapBytes;
        s.drives = {{'C', tree.path("c/root")}};
        testsupport::SessionResult r = testsupport::runSession(s);
        std::string expected =
            "torvenil: no Windows installation on C: (folder " + tree.path("c/root") + ")";
        // The order follows unreachedNote, which puts the folder above the root before the one too
        // deep.
        if (c.aboveRoot)
            expected += "; the folder above C:'s root holds one: try --drive C=" + tree.path("c");
        if (!c.named.empty()) {
            expected += "; " + dosChain + c.named +
                        " holds one, deeper than the 79 characters a DOS path can reach";
        }
        const std::string notFound = "\r Windows not found!\r\n";
        // An ASSERT is needed because substr would throw if the subtraction below wrapped round on
        // a short output.
        ASSERT_GE(r.output.size(), notFound.size()) << c.name;
        EXPECT_EQ(r.output.substr(r.output.size() - notFound.size()), notFound) << c.name;
        EXPECT_EQ(r.hint, expected) << c.name;
    }
}

// Of two installations beyond reach on one level, the one a walk of the
// whole drive meets first is named, though the search left the other's
// branch unlisted a level higher.
TEST(StartHint, NamesTheFirstBeyondReachInTheOrderOfAWholeWalk) {
    testsupport::TempTree tree, work;
    // Ten names below "C:\AA\BB\": the eighth's path passes 76 characters.
    std::string early = "AA/BB", earlyDos = "C:\\AA\\BB\\";
    // "C:\AA\BB\" has 9 characters and each name adds 9, so the path is 72 long after the seventh
    // name and 81 after the eighth. Nine names below two folders put this installation on level
    // eleven.
    for (int i = 0; i < 9; ++i) {
        early += "/LLLLLLLL";
        earlyDos += "LLLLLLLL\\";
    }
    // Below "C:\ZZZZZZZZ\" the seventh name passes it already.
    std::string late = "ZZZZZZZZ";
    // Ten names below one folder make level eleven as well. This path starts from 12 characters
    // and reaches 84 with the eighth name, on level nine, while the other branch passes the limit
    // on level ten.
    for (int i = 0; i < 10; ++i) late += "/KKKKKKKK";
    tree.write("root/" + early + "/WIN.COM", "MZ");
    tree.write("root/" + late + "/WIN.COM", "MZ");
    testsupport::SessionSetup s;
    s.input = "exit\r";
    s.workDir = work.root();
    s.drives = {{'C', tree.path("root")}};
    testsupport::SessionResult r = testsupport::runSession(s);
    // The branch below ZZZZZZZZ is cut off one level higher, so a walk that simply took up the
    // unlisted folders level by level could meet it first. The folder below AA must be named all
    // the same.
    EXPECT_EQ(r.hint, "torvenil: no Windows installation on C: (folder " + tree.path("root") +
                          "); " + earlyDos +
                          " holds one, deeper than the 79 characters a DOS path can reach");
}

// One run of the program itself in workDir: what it printed and its code.
struct ProgramRun {
    // Stays -1 if the program did not exit normally, for example when a signal ended it, so that
    // case cannot pass for an exit code.
    int status = -1;
    std::string out, err;
};

// The input and the captured streams are kept in scratch, so a listing of workDir shows just what
// the program left there. Each run overwrites these files, which is why their content is read back
// before returning.
ProgramRun runProgram(testsupport::TempTree& scratch, const std::string& workDir,
                      const std::string& args, const std::string& input) {
    scratch.write("keys", input);
    // The folder names are quoted here but args is not: the shell splits it into arguments, so
    // callers put their own quotes round paths inside it.
    std::string command = "cd '" + workDir + "' && '" TORVENIL_BINARY "' " + args + " <'" +
                          scratch.path("keys") + "' >'" + scratch.path("out") + "' 2>'" +
                          scratch.path("err") + "'";
    int status = std::system(command.c_str());
    ProgramRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = scratch.read("out");
    run.err = scratch.read("err");
    return run;
}

// The same through the program: one line on stderr, after the screen.
TEST(StartHint, TheProgramPrintsItOnStderrOnly) {
    testsupport::TempTree tree, scratch;
    tree.mkdir("empty");
    tree.mkdir("other");
    // The flag says whether the advice with "--drive C=PATH" is due, which is so only when no
    // drive was given. The path ../other counts from the folder the program is started in.
    const std::vector<std::pair<std::string, bool>> runs = {{"", true},
                                                            {"--drive C=../other", false}};
    for (const auto& [args, advice] : runs) {
        ProgramRun r = runProgram(scratch, tree.path("empty"), args, "");
        EXPECT_EQ(r.status, 0) << args;
        const std::string notFound = "\r Windows not found!\r\n";
        ASSERT_GE(r.out.size(), notFound.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - notFound.size()), notFound) << r.out;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find("--drive C=PATH") != std::string::npos, advice) << r.err;
    }
}

// An explicit image drive that holds no installation: the hint names the
// image and the partition the search visited, and the drives it did not.
TEST(StartHint, NamesTheImageAndPartitionOfAnExplicitDrive) {
    if (!fattest::havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
    testsupport::TempTree tree, scratch;
    tree.mkdir("work");
    tree.mkdir("a");
    const std::string disk = tree.path("ext.img");
    fattest::partitionDisk(disk, 200000,
                           "label: dos\nstart=63, size=70000, type=6\n"
                           "start=70063, size=120000, type=5\n"
                           "start=70126, size=100000, type=6\n");
    // Only the logical partition gets a volume, so the drive works through :p5 and not through
    // :p1.
    fattest::makeVolumeAt(disk, fattest::kFatKinds[1], 70126);
    ProgramRun r = runProgram(scratch, tree.path("work"),
                              "--drive C=../ext.img:p5 --drive a=../a --cdrom E", "");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(" Windows not found!"), std::string::npos) << r.out;
    // The CD-ROM drive at E: ends the search at D:, and A: lies below C:, so C: is the only mapped
    // drive visited. D: appears as the end of the range although nothing is mapped there. The
    // relative image path comes back as the full one.
    EXPECT_EQ(r.err, "torvenil: no Windows installation on C: (partition 5 of image " + disk +
                         "); the search does not visit A:, only C: to D:\n");
}

// A bare path is drive C: exactly as --drive C= makes it: the same screen,
// the same files left, the same refusal of a missing path.
TEST(BarePath, RunsTheSameSessionAsDriveC) {
    if (!fattest::havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
    testsupport::TempTree tree, scratch;
    tree.write("win98/WINDOWS/WIN.COM", "MZ");
    tree.write("win98/WINDOWS/TEMP/OLD.TMP", "junk");
    const std::string disk = tree.path("disk.img");
    // The first partition ends at sector 60062 and the second starts at 60063, where the volume is
    // made. The first gets none, so the image path needs its :p2.
    fattest::partitionDisk(disk, 140000,
                           "label: dos\nstart=63, size=60000, type=6\n"
                           "start=60063, size=70000, type=6\n");
    fattest::VolumeAt second = fattest::makeVolumeAt(disk, fattest::kFatKinds[1], 60063);
    scratch.mkdir("files");
    fattest::fillWindowsTree(second, scratch.path("files"));
    // A folder, one partition of an image and a path that does not exist: both spellings have to
    // agree on the failure as well.
    for (const std::string& path : {tree.path("win98"), disk + ":p2", tree.path("missing")}) {
        // Each spelling starts in an empty folder of its own, so files left by one run cannot
        // influence the other. Both folders are removed at the end of the round because the next
        // path uses the same names.
        tree.mkdir("bare");
        tree.mkdir("named");
        ProgramRun bare = runProgram(scratch, tree.path("bare"), "'" + path + "'", "size\rexit\r");
        ProgramRun named =
            runProgram(scratch, tree.path("named"), "--drive 'C=" + path + "'", "size\rexit\r");
        EXPECT_EQ(bare.status, named.status) << path;
        EXPECT_EQ(bare.out, named.out) << path;
        EXPECT_EQ(bare.err, named.err) << path;
        EXPECT_EQ(tree.list("bare"), tree.list("named")) << path;
        // A run that refuses its path writes no torvenil.os, so the content is compared only where
        // the file exists. The comparison of the two listings above has already shown that both
        // runs left the same names.
        if (tree.exists("bare/torvenil.os")) {
            EXPECT_EQ(tree.read("bare/torvenil.os"), tree.read("named/torvenil.os")) << path;
        }
        if (path == tree.path("missing")) {
            EXPECT_EQ(bare.status, 2);
            EXPECT_EQ(bare.err, "torvenil: " + path + ": no such directory or disk image\n");
        } else {
            EXPECT_EQ(bare.status, 0) << path;
            EXPECT_NE(bare.out.find(" Windows found"), std::string::npos) << bare.out;
        }
        // Both listings run in the same folder because their output contains the working folder;
        // started in bare and named, the two texts would differ.
        ProgramRun drives = runProgram(scratch, tree.path("bare"), "--drives '" + path + "'", "");
        ProgramRun drivesNamed =
            runProgram(scratch, tree.path("bare"), "--drives --drive 'C=" + path + "'", "");
        EXPECT_EQ(drives.out, drivesNamed.out) << path;
        EXPECT_EQ(drives.status, drivesNamed.status) << path;
        std::filesystem::remove_all(tree.path("bare"));
        std::filesystem::remove_all(tree.path("named"));
    }
    // With --drive C= as well it is the usual error, and nothing starts.
    tree.mkdir("twice");
    // The bare path comes first here, so it is the explicit --drive that finds C: already taken.
    ProgramRun twice =
        runProgram(scratch, tree.path("twice"),
                   "'" + tree.path("win98") + "' --drive C=" + tree.path("win98"), "");
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.out, "");
    EXPECT_EQ(twice.err, "torvenil: --drive: drive C: is given twice\n");
    // The parser refuses the second C: before a drive is opened, so not even an empty log may be
    // left.
    EXPECT_EQ(tree.list("twice"), std::vector<std::string>{});
}

// -h and -V are --help and --version: the same text on stdout, code 0,
// nothing written, no shell started.
TEST(ShortOptions, AreTheLongOnes) {
    testsupport::TempTree tree, scratch;
    for (const auto& [shortForm, longForm] :
         {std::pair{"-h", "--help"}, std::pair{"-V", "--version"}}) {
        // The keys would end a shell if one were started by mistake, and its files would then show
        // up in the listing of tree.root(). The captured streams go to scratch and do not count
        // there.
        ProgramRun s = runProgram(scratch, tree.root(), shortForm, "exit\r");
        ProgramRun l = runProgram(scratch, tree.root(), longForm, "exit\r");
        EXPECT_EQ(s.status, 0) << shortForm;
        EXPECT_EQ(s.err, "") << shortForm;
        EXPECT_FALSE(s.out.empty()) << shortForm;
        EXPECT_EQ(s.out, l.out) << shortForm;
        EXPECT_EQ(tree.list(""), std::vector<std::string>{}) << shortForm;
    }
    EXPECT_EQ(runProgram(scratch, tree.root(), "-V", "").out, "torvenil 0.76\n");
}

}  // namespace
}  // namespace arguments
