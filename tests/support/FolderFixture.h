// Test support for the folder commands: a drive C: with a Windows directory,
// a separate working directory, and one handler run at a time with the
// console captured and the program's end caught.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/State.h"
#include "platform/Machine.h"
#include "platform/base/TestSeams.h"
#include "platform/console/Program.h"
#include "platform/files/Files.h"
#include "shell/CommandLine.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/ShellFixture.h"

namespace folders::testing {

// What one handler run left.
using Outcome = testsupport::StepOutcome;

// Splits line at "/" into the six words, as the shell does, and runs
// handler on them with the console captured afresh.
inline Outcome runCommandLine(const std::string& line, void (*handler)()) {
    state::gShell.commandLine.words.fill("");
    state::gShell.commandLine.line = line;
    shell::splitCommandLine();
    state::gShell.keepInHistory = false;
    platform::seams::captureConsole("");
    return testsupport::runStep(handler);
}

// drive is C:\, holding windows/ with the managed folders; work is the
// working directory.
class TestRig : public testsupport::SessionTrees {
  public:
    TestRig() {
        for (const char* dir : {"windows/media", "windows/command", "windows/sendto",
                                "windows/fonts", "windows/cursors", "windows/cookies",
                                "windows/help", "windows/recent", "windows/history"}) {
            drive.mkdir(dir);
        }
        drive.write("windows/win.com", "MZ");
        restart();
    }
    ~TestRig() { platform::resetMachine(); }

    // A fresh run of the program on the same disks: platform and state reset.
    void restart() {
        std::string problem = testsupport::startSession(setup(""));
        if (!problem.empty()) ADD_FAILURE() << problem;
        testsupport::enterShell();
    }

    Outcome run(const std::string& line, void (*handler)()) {
        return runCommandLine(line, handler);
    }

    // Runs fn with the console captured afresh; the program's end is caught.
    template <typename Fn>
    Outcome call(Fn fn) {
        platform::seams::captureConsole("");
        return testsupport::runStep(fn);
    }
};

// A test fixture holding a fresh rig.
class RigTest : public ::testing::Test {
  protected:
    TestRig rig;
};

}  // namespace folders::testing
