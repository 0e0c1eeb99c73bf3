// The built program on a real terminal: a detached tmux session of 80x25
// runs it, keys are sent to it, and the pane and the terminal settings are
// read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "folders/LogFile.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace {

using namespace std::chrono_literals;

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// True when the stty -a text lists setting as a word of its own (and so not
// as "-setting").
bool hasSetting(const std::string& stty, const std::string& setting) {
    std::istringstream words(stty);
    std::string word;
    while (words >> word) {
        if (word == setting) return true;
    }
    return false;
}

bool tmuxPresent() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

std::string shellQuoted(const std::string& text) {
    return "'" + text + "'";
}

// One tmux server of its own (a private socket), so nothing of the user's
// sessions is touched; killed at the end.
class TmuxPane {
  public:
    explicit TmuxPane(const std::string& shellCommand)
        : socket_("torvenil-test-" + std::to_string(::getpid()) + "-" +
                  std::to_string(counter_++)) {
        tmux("-f /dev/null new-session -d -s t -x 80 -y 25 " + shellQuoted(shellCommand));
    }
    ~TmuxPane() { tmux("kill-server"); }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    std::string screen() const { return tmux("capture-pane -p -t t"); }
    // Closes the terminal under the program, which gets SIGHUP.
    void hangUp() const { tmux("kill-server"); }
    void keys(const std::string& args) const { tmux("send-keys -t t " + args); }
    std::string paneValue(const std::string& format) const {
        std::string value = tmux("display-message -p -t t " + shellQuoted(format));
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    // Polls the screen until it contains text (60 s at most: a busy machine
    // can take seconds to start a sanitizer build in a terminal).
    bool waitFor(const std::string& text) const {
        return waitUntil([&] { return screen().find(text) != std::string::npos; });
    }
    static bool waitUntil(const std::function<bool()>& done) {
        for (auto until = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
            if (done()) return true;
        }
        return done();
    }

  private:
    std::string tmux(const std::string& args) const {
        return commandOutput("tmux -u -L " + socket_ + " " + args + " 2>/dev/null");
    }
    static inline int counter_ = 0;
    std::string socket_;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program the pane's shell runs: the shell's one child.
pid_t programPid(const TmuxPane& pane) {
    std::string shellPid = pane.paneValue("#{pane_pid}");
    std::string children = fileText("/proc/" + shellPid + "/task/" + shellPid + "/children");
    return static_cast<pid_t>(std::atoi(children.c_str()));
}

class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tmuxPresent()) GTEST_SKIP() << "tmux is not installed";
        machine_.work.write("torvenil.his", "help\r\nver\r\n");
    }

    // Runs the program in the pane; when it ends, its exit code and the
    // terminal settings go to files and the pane shows "ENDED".
    std::string programCommand(const std::string& moreOptions = "") const {
        return "cd " + shellQuoted(machine_.work.root()) + " && " + shellQuoted(TORVENIL_BINARY) +
               " --drive C=" + shellQuoted(machine_.drive.root()) + moreOptions + "; echo $? > " +
               shellQuoted(exitFile()) + "; stty -a > " + shellQuoted(sttyFile()) +
               "; echo ENDED; sleep 60";
    }
    std::string exitFile() const { return tree_.path("exit.txt"); }
    std::string sttyFile() const { return tree_.path("stty.txt"); }

    // Waits until the program has ended and returns its exit code text.
    std::string exitCode(const TmuxPane& pane) const {
        pane.waitFor("ENDED");
        std::string code = fileText(exitFile());
        while (!code.empty() && code.back() == '\n') code.pop_back();
        return code;
    }

    void expectSaneTerminal() const {
        std::string stty = fileText(sttyFile());
        for (const char* flag : {"icanon", "echo", "isig", "icrnl", "opost"}) {
            EXPECT_TRUE(hasSetting(stty, flag)) << flag << " in\n" << stty;
        }
    }

    testsupport::ShellMachine machine_;  // the drive and the working directory
    testsupport::TempTree tree_;         // the files around the run
};

TEST_F(TerminalTest, BannerPromptRecallAndCtrlCWithTheTerminalRestored) {
    TmuxPane pane(programCommand());
    ASSERT_TRUE(pane.waitFor(" or type readit to display this file\n]")) << pane.screen();
    std::string first = pane.screen();
    EXPECT_EQ(first.rfind(" Torvenil  http://torvenil.example.org   76\n \u2550\u2550\u2550\u2550"
                          "\u2550\u2550\u2550\u2550\n",
                          0),
              0u)
        << "the banner is on the first row of a cleared screen:\n"
        << first;

    // While it runs the terminal is raw: no canonical input, no echo.
    std::string tty = pane.paneValue("#{pane_tty}");
    std::string rawStty = commandOutput("stty -a -F " + shellQuoted(tty));
    EXPECT_TRUE(hasSetting(rawStty, "-icanon")) << rawStty;
    EXPECT_TRUE(hasSetting(rawStty, "-echo")) << rawStty;
    EXPECT_TRUE(hasSetting(rawStty, "-isig")) << rawStty;

    pane.keys("Enter");
    ASSERT_TRUE(pane.waitFor(" Repeat command: help")) << pane.screen();
    pane.keys("Down");
    ASSERT_TRUE(pane.waitFor(" Repeat command: ver")) << pane.screen();
    pane.keys("Up");
    ASSERT_TRUE(pane.waitFor(" Repeat command: help")) << pane.screen();
    pane.keys("Down Enter");
    ASSERT_TRUE(pane.waitFor(" Torvenil v0.76")) << pane.screen();

    pane.keys("c l s Enter");
    ASSERT_TRUE(TmuxPane::waitUntil([&] { return pane.screen().rfind("]\n", 0) == 0; }))
        << "cls leaves the prompt alone at the top left:\n"
        << pane.screen();

    pane.keys("d i r C-c");
    EXPECT_EQ(exitCode(pane), "255");
    EXPECT_EQ(pane.screen().rfind("]dir^C\nENDED", 0), 0u) << pane.screen();
    expectSaneTerminal();
}

TEST_F(TerminalTest, EditingRepetitionAndAnExitWordThatSavesTheHistory) {
    TmuxPane pane(programCommand());
    ASSERT_TRUE(pane.waitFor("\n]")) << pane.screen();
    EXPECT_NE(pane.screen().find("\n Windows found\n"), std::string::npos) << pane.screen();
    pane.keys("h e l p Enter");
    ASSERT_TRUE(pane.waitFor("]help\n For help read file torvenil.txt,\n")) << pane.screen();
    pane.keys("v e r x BSpace Enter");
    ASSERT_TRUE(pane.waitFor(" Torvenil v0.76")) << pane.screen();
    pane.keys("x y z Escape c l o c k Enter");
    ASSERT_TRUE(pane.waitFor("]clock\n Actual time ")) << pane.screen();
    pane.keys("/ Enter");
    ASSERT_TRUE(pane.waitFor("]/\n Actual time ")) << pane.screen();
    pane.keys("E X I T Enter");
    EXPECT_EQ(exitCode(pane), "0");
    EXPECT_EQ(pane.screen().rfind("ENDED\n", 0), 0u) << "the screen was cleared:\n"
                                                     << pane.screen();
    expectSaneTerminal();
    std::string expected = "help\r\nver\r\nhelp\r\nver\r\nclock\r\n/\r\n";
    for (int i = 0; i < 9; ++i) expected += "\r\n";
    EXPECT_EQ(fileText(machine_.work.path("torvenil.his")), expected);
}

TEST_F(TerminalTest, ATerminatingSignalStillRestoresTheTerminal) {
    TmuxPane pane(programCommand());
    ASSERT_TRUE(pane.waitFor("\n]")) << pane.screen();
    pid_t program = programPid(pane);
    ASSERT_GT(program, 0);
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    EXPECT_EQ(exitCode(pane), std::to_string(128 + SIGTERM));
    expectSaneTerminal();
}

// The terminal going away under a run: the run dies of the hang-up, and
// what it leaves is a log the next run reads, with no work file beside it.
TEST_F(TerminalTest, AClosedTerminalLeavesAReadableLogAndNoWorkFile) {
    machine_.work.write("torvenil.log", folders::shiftLogBytes("Add: media/\r\nding.wav\r\n",
                                                               folders::LogShiftDirection::store));
    TmuxPane pane(programCommand());
    ASSERT_TRUE(pane.waitFor("\n]")) << pane.screen();
    pid_t program = programPid(pane);
    ASSERT_GT(program, 0);
    pane.keys("l o g Enter");
    ASSERT_TRUE(pane.waitFor(" Log: \"Add: media/ding.wav\", type undo/1")) << pane.screen();
    pane.hangUp();
    EXPECT_TRUE(TmuxPane::waitUntil([&] { return ::kill(program, 0) != 0; }));
    EXPECT_FALSE(machine_.work.exists("torvenil.tmp"));
    testsupport::SessionResult next = machine_.run("log\rexit\r");
    EXPECT_TRUE(next.hasLine(" Log: \"Add: media/ding.wav\", type undo/1 to take this turn back"))
        << next.output;
}

// A disk image served by a qemu-nbd that stops answering (stopped here, as
// a frozen server is): Ctrl-Break ends the session at once, in the middle
// of a command waiting on the server or at the prompt, and the server goes
// with it, letting go of the image. The file is whole in one place or the
// other.
TEST_F(TerminalTest, CtrlBreakEndsASessionOnAFrozenImageServer) {
    if (!fattest::havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or qemu-utils missing";
    const struct {
        const char* what;
        bool stopFirst;  // the server stops before the command, or after it
        bool terminate;  // the session ends by SIGTERM instead of Ctrl-Break
    } cases[] = {{"during the command", true, false},
                 {"at the prompt", false, false},
                 {"by a terminating signal", true, true}};
    for (const auto& c : cases) {
        testsupport::TempTree tree;
        std::string raw = tree.path("disk.img"), disk = tree.path("disk.qcow2");
        fattest::fillWindowsTree(fattest::makeVolume(raw, fattest::kFatKinds[1]), tree.root());
        fattest::shellOutput("qemu-img convert -O qcow2 '" + raw + "' '" + disk + "'");
        tree.mkdir("work");
        TmuxPane pane("cd " + shellQuoted(tree.path("work")) + " && " +
                      shellQuoted(TORVENIL_BINARY) + " --drive C=" + shellQuoted(disk) +
                      "; echo $? > " + shellQuoted(exitFile()) + "; stty -a > " +
                      shellQuoted(sttyFile()) + "; echo ENDED; sleep 60");
        ASSERT_TRUE(pane.waitFor(" or type readit to display this file\n]")) << pane.screen();
        pid_t program = programPid(pane);
        std::string children = fileText("/proc/" + std::to_string(program) + "/task/" +
                                        std::to_string(program) + "/children");
        auto server = static_cast<pid_t>(std::atoi(children.c_str()));
        ASSERT_GT(server, 0) << c.what;
        if (c.stopFirst) {
            ASSERT_EQ(::kill(server, SIGSTOP), 0);
        }
        pane.keys("r e m o v e / c h i m e s . w a v / m e d i a Enter");
        if (c.stopFirst) {
            ASSERT_TRUE(pane.waitFor("]remove/chimes.wav/media\n")) << pane.screen();
        } else {
            ASSERT_TRUE(pane.waitFor(" Removed chimes.wav completly")) << pane.screen();
            ASSERT_TRUE(pane.waitFor("completly (1000bytes)\n]")) << pane.screen();
            ASSERT_EQ(::kill(server, SIGSTOP), 0);
        }
        if (c.terminate) {
            ASSERT_EQ(::kill(program, SIGTERM), 0);
            EXPECT_EQ(exitCode(pane), std::to_string(128 + SIGTERM)) << c.what;
            // The server ends on its own once its parent is gone (an orphan,
            // reaped by whoever adopts it): the image is free again.
            EXPECT_TRUE(TmuxPane::waitUntil([&] {
                return fattest::shell("qemu-io -f qcow2 -c quit '" + disk + "'") == 0;
            })) << c.what;
        } else {
            pane.keys("C-c");
            EXPECT_EQ(exitCode(pane), "255") << c.what;
            EXPECT_NE(pane.screen().find("^C\nENDED"), std::string::npos) << c.what << "\n"
                                                                          << pane.screen();
        }
        expectSaneTerminal();
        if (!c.terminate) {
            EXPECT_NE(::kill(server, 0), 0) << c.what << ": the server outlived the session";
        }
        EXPECT_EQ(fattest::shell("qemu-io -f qcow2 -c quit '" + disk + "'"), 0) << c.what;
        EXPECT_EQ(fattest::shell("qemu-img check -q '" + disk + "'"), 0) << c.what;
        fattest::shellOutput("qemu-img convert -O raw '" + disk + "' '" + raw + "'");
        std::string onImage;
        fattest::shell("mtype -i '" + raw + "' ::/WINDOWS/MEDIA/CHIMES.WAV", &onImage);
        std::string kept = fileText(tree.path("work/chimes.wav"));
        EXPECT_TRUE(onImage == fattest::patternBytes(1000, 7) ||
                    kept == fattest::patternBytes(1000, 7))
            << c.what;
    }
}
}  // namespace

namespace {

// The program with stdin and stdout on files instead of a terminal.
class PlainStreamsTest : public ::testing::Test {
  protected:
    // Runs the program on input with stdout going to outPath; returns the
    // exit code.
    int run(const std::string& input, const std::string& outPath) {
        tree_.write("input.txt", input);
        std::string command = "cd " + shellQuoted(machine_.work.root()) + " && " +
                              shellQuoted(TORVENIL_BINARY) +
                              " --drive C=" + shellQuoted(machine_.drive.root()) + " < " +
                              shellQuoted(tree_.path("input.txt")) + " > " + shellQuoted(outPath);
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testsupport::ShellMachine machine_;  // the drive and the working directory
    testsupport::TempTree tree_;         // the files around the run
};

TEST_F(PlainStreamsTest, ATranscriptHasNoEscapesButTheEchoAndCrLf) {
    ASSERT_EQ(run("ver\ncls\nexit\n", tree_.path("out.txt")), 0);
    std::string out = fileText(tree_.path("out.txt"));
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.rfind(" Torvenil  http://torvenil.example.org   76\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("]ver\r\n Torvenil v0.76\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("]cls\r\n]exit\r\n"), std::string::npos) << out;
}

TEST_F(PlainStreamsTest, AStdoutThatCannotBeWrittenEndsWithDiskWriteError) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(run("ver\nexit\n", "/dev/full"), 101);
    EXPECT_FALSE(machine_.work.exists("torvenil.his")) << "no stop step ran";
}

}  // namespace

namespace {

// Stdout going away half way (a reader that stops reading): the run ends
// with its write failure, never in the middle of a log conversion.
TEST_F(PlainStreamsTest, AStdoutThatGoesAwayLeavesAReadableLogAndNoWorkFile) {
    machine_.work.write("torvenil.log", folders::shiftLogBytes("Add: media/\r\nding.wav\r\n",
                                                               folders::LogShiftDirection::store));
    std::string input;
    for (int i = 0; i < 2000; ++i) input += "log\n";  // far more than a pipe holds
    tree_.write("input.txt", input + "exit\n");
    std::string command = "cd " + shellQuoted(machine_.work.root()) + " && " +
                          shellQuoted(TORVENIL_BINARY) +
                          " --drive C=" + shellQuoted(machine_.drive.root()) + " < " +
                          shellQuoted(tree_.path("input.txt")) + " | head -c 2000 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_FALSE(machine_.work.exists("torvenil.tmp"));
    testsupport::SessionResult next = machine_.run("log\rexit\r");
    EXPECT_TRUE(next.hasLine(" Log: \"Add: media/ding.wav\", type undo/1 to take this turn back"))
        << next.output;
}

TEST_F(PlainStreamsTest, SigintWhileWaitingForInputIsCtrlBreak) {
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    std::string outPath = tree_.path("out.txt");
    std::string workDir = machine_.work.root();
    std::string drive = "C=" + machine_.drive.root();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::close(input[1]);
        FILE* out = std::freopen(outPath.c_str(), "w", stdout);
        if (out == nullptr || ::chdir(workDir.c_str()) != 0) ::_exit(99);
        ::execl(TORVENIL_BINARY, TORVENIL_BINARY, "--drive", drive.c_str(), nullptr);
        ::_exit(98);
    }
    ::close(input[0]);
    // The pipe stays open, so the program waits at its prompt.
    bool prompted = TmuxPane::waitUntil([&] {
        std::string out = fileText(outPath);
        return out.size() >= 2 && out.compare(out.size() - 2, 2, "\n]") == 0;
    });
    EXPECT_TRUE(prompted) << fileText(outPath);
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(input[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    std::string out = fileText(outPath);
    EXPECT_EQ(out.substr(out.size() - 5), "]^C\r\n") << out;
}

}  // namespace

namespace {

// A drive of many folders, with an installation in the first of its deepest
// ones: a search writes its spinner for every folder queued, then lists
// the thousands still queued without a word (as on a real drive once its
// Windows directory is found), and is at work a good while after it began.
void wideDrive(testsupport::TempTree& d) {
    for (int a = 0; a < 24; ++a) {
        for (int b = 0; b < 24; ++b) {
            for (int c = 0; c < 24; ++c) {
                d.mkdir("F" + std::to_string(a) + "/G" + std::to_string(b) + "/H" +
                        std::to_string(c));
            }
        }
    }
    d.write("F0/G0/H0/WIN.COM", "x");
}

const char* const kOldList = "C:\\WINDOWS\\\r\n";

TEST_F(TerminalTest, CtrlBreakInTheMiddleOfASearchActsAtOnceAndKeepsTheOldList) {
    testsupport::TempTree d;
    wideDrive(d);
    TmuxPane pane(programCommand(" --drive D=" + shellQuoted(d.root())));
    ASSERT_TRUE(pane.waitFor("\n]")) << pane.screen();
    pane.keys("r e s c a n Enter");
    ASSERT_TRUE(pane.waitFor(" Wait ...")) << pane.screen();
    auto pressed = std::chrono::steady_clock::now();
    pane.keys("C-c");
    ASSERT_TRUE(TmuxPane::waitUntil([&] { return !fileText(exitFile()).empty(); }));
    auto delay = std::chrono::steady_clock::now() - pressed;
    EXPECT_EQ(exitCode(pane), "255");
    // A generous bound for a loaded machine: bench/break_delay.sh measures.
    EXPECT_LT(delay, 2s);
    EXPECT_NE(pane.screen().find("^C"), std::string::npos) << pane.screen();
    EXPECT_EQ(pane.screen().find("To select operating system"), std::string::npos)
        << "the search was still at work:\n"
        << pane.screen();
    EXPECT_EQ(fileText(machine_.work.path("torvenil.os")), kOldList);
    EXPECT_EQ(machine_.work.list(""), (std::vector<std::string>{"torvenil.his", "torvenil.os"}));
    expectSaneTerminal();
}

}  // namespace

namespace {

// A search killed outright (SIGKILL) half-way: nothing runs on the way out,
// and still the list of the last whole search is there.
TEST_F(PlainStreamsTest, ASearchKilledHalfWayLeavesTheOldList) {
    testsupport::TempTree d;
    wideDrive(d);
    int input[2], output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    std::string workDir = machine_.work.root();
    std::string driveC = "C=" + machine_.drive.root();
    std::string driveD = "D=" + d.root();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::close(input[1]);
        ::close(output[0]);
        if (::chdir(workDir.c_str()) != 0) ::_exit(99);
        ::execl(TORVENIL_BINARY, TORVENIL_BINARY, "--drive", driveC.c_str(), "--drive",
                driveD.c_str(), nullptr);
        ::_exit(98);
    }
    ::close(input[0]);
    ::close(output[1]);
    ASSERT_EQ(::write(input[1], "rescan\r", 7), 7);
    // Nobody reads the screen: the search's spinner fills the pipe and the
    // program stops in its write, its work file open and half written.
    ASSERT_TRUE(TmuxPane::waitUntil([&] { return machine_.work.exists("torvenil.new"); }));
    std::this_thread::sleep_for(200ms);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(input[1]);
    ::close(output[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(fileText(machine_.work.path("torvenil.os")), kOldList);
}

}  // namespace

namespace {

// A host folder reached again through a bind mount (of its parent and of
// itself) is one folder: the walks list it once. Needs a mount namespace of
// its own, so it is skipped where unshare cannot make one.
TEST_F(PlainStreamsTest, ABindMountedFolderIsListedOnce) {
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unshare -m";
    testsupport::ShellMachine& m = machine_;
    m.windowsFile("SUB/F.DAT", std::string(4, 'f'));
    m.windowsFile("TEMP/J.TMP", std::string(8, 'j'));
    m.drive.mkdir("WINDOWS/SUB/LOOP");
    m.drive.mkdir("WINDOWS/TEMP/AGAIN");
    tree_.write("input.txt", "size\rexit\r");
    std::string command = "unshare -m sh -c " +
                          shellQuoted(
                              "mount --bind \"$0/WINDOWS\" \"$0/WINDOWS/SUB/LOOP\" && "
                              "mount --bind \"$0/WINDOWS/TEMP\" \"$0/WINDOWS/TEMP/AGAIN\" && "
                              "cd \"$1\" && \"$2\" --drive C=\"$0\" < \"$3\" > \"$4\"") +
                          " " + shellQuoted(m.drive.root()) + " " + shellQuoted(m.work.root()) +
                          " " + shellQuoted(TORVENIL_BINARY) + " " +
                          shellQuoted(tree_.path("input.txt")) + " " +
                          shellQuoted(tree_.path("out.txt"));
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << fileText(tree_.path("out.txt"));
    std::string out = fileText(tree_.path("out.txt"));
    // WIN.COM, F.DAT and J.TMP, once each, at start-up and for size.
    size_t first = out.find(" System size 14bytes\r\n");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(" System size 14bytes\r\n", first + 1), std::string::npos) << out;
    EXPECT_NE(out.find(" Found 8 junk bytes!"), std::string::npos) << out;
}

}  // namespace
