#include "platform/Machine.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "tests/TempTree.h"

namespace platform {
namespace {

CommandLineOutcome parse(std::vector<std::string> args, std::string* err = nullptr,
                         std::string* out = nullptr) {
    args.insert(args.begin(), "torvenil");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    CommandLineOutcome outcome = parseCommandLine(static_cast<int>(argv.size()), argv.data());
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
        {"--frobnicate"},
        {"extra"},
        {"--help", "--bad"},
    };
    for (const auto& args : cases) {
        std::string err, out;
        CommandLineOutcome outcome = parse(args, &err, &out);
        std::string shown = args[0] + (args.size() > 1 ? " " + args[1] : "");
        EXPECT_EQ(outcome.kind, CommandLineOutcome::Kind::exitNow) << shown;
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
    CommandLineOutcome o =
        parse({"--drive", "c=/srv/win98", "--drive=D=/srv/d=x", "--cdrom", "e", "--heap=65536"});
    ASSERT_EQ(o.kind, CommandLineOutcome::Kind::run);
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
    CommandLineOutcome o = parse({"--version"}, nullptr, &out);
    EXPECT_EQ(o.kind, CommandLineOutcome::Kind::exitNow);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(out, "torvenil 0.76\n");
    o = parse({"--help"}, nullptr, &out);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_NE(out.find("--drive X=PATH"), std::string::npos);
}

TEST(Machine, DrivesThatCannotBeOpenedAreNamedAndNothingStarts) {
    testsupport::TempTree tree;
    tree.write("file.txt", "not a drive");
    resetMachine();
    MachineSetup setup;
    setup.workingDirectory = tree.root();
    setup.drives = {{'C', tree.path("missing")}};
    EXPECT_EQ(startMachine(setup), tree.path("missing") + ": no such directory or disk image");
    setup.drives = {{'C', tree.path("file.txt")}};
    EXPECT_NE(startMachine(setup).find(tree.path("file.txt")), std::string::npos);
    // With an image suffix the image layer's own reason is kept, not replaced.
    setup.drives = {{'C', tree.path("file.txt") + ":p2"}};
    EXPECT_EQ(startMachine(setup), tree.path("file.txt") + ": too small to be a disk image");
    setup.drives = {{'C', tree.root()}};
    setup.workingDirectory = tree.path("nowhere");
    EXPECT_NE(startMachine(setup), "");
    setup.workingDirectory = tree.root();
    setup.drives = {{'?', tree.root()}};
    EXPECT_NE(startMachine(setup), "");
    setup.drives = {{'d', tree.root()}};  // either case
    EXPECT_EQ(startMachine(setup), "");
    EXPECT_TRUE(fileExists("D:\\FILE.TXT"));
    resetMachine();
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

}  // namespace
}  // namespace platform
