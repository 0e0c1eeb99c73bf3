// Whole shell sessions run in-process: a machine of host directories,
// keystrokes in, the screen text and the exit code out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Machine.h"
#include "platform/base/Clock.h"
#include "platform/base/TestSeams.h"
#include "platform/console/Program.h"

namespace testsupport {

// A file step made to fail: the nth step of kind, counted from the start of
// the session (after the machine is set up), fails with hostErrno; with
// everyLater, so does every later step of kind.
struct InjectedFault {
    platform::seams::FileStep kind = platform::seams::FileStep::write;
    int nth = 1;
    int hostErrno = 0;
    bool everyLater = false;
};

// Arms fault now, its count starting from this call.
void armFault(const InjectedFault& fault);

// Every member has an initializer, so that a designated list may name only
// what a test sets.
struct SessionSetup {
    std::vector<platform::DriveMapping> drives{};  // e.g. {{'C', tree.root()}}
    std::string workDir{};                         // host path of the working directory
    std::string input{};                           // keystrokes; "\r" is Enter
    std::optional<char> cdrom{};
    int64_t heapBytes = 0;  // 0: the default
    platform::DosTime time{9, 5, 3, 7};
    platform::DosDate date{2008, 12, 16, 2};
    std::optional<int64_t> programSize{};    // what ver sees; nullopt: the real file
    bool asTerminal = false;                 // output with the escapes a terminal gets
    std::vector<InjectedFault> faults{};     // at most one per kind
    std::string installedFolder{};           // host folder of the installed files; empty: none
    bool snapshot = false;                   // --snapshot
    std::map<char, std::string> overlays{};  // --overlay, by drive letter
};

struct SessionResult {
    int exitCode = -1;
    std::string output;  // as written: UTF-8, CR LF line ends, CRs kept
    // File steps of each kind the session made (index: FileStep), so that a
    // test can fail each of them in turn.
    std::vector<int> fileSteps;
    // The line the program leaves on stderr after the run (empty: none).
    std::string hint;
    // The lines the machine left on stderr: those of the start (snapshots
    // taken), then those of closing the drives.
    std::vector<std::string> notes;
    // The screen as a reader sees it: lines split at line feeds, carriage
    // returns rewriting from column 1 without erasing the tail.
    std::vector<std::string> lines() const;
    // True when some screen line equals text exactly.
    bool hasLine(const std::string& text) const;
};

// Resets the platform and the program state, runs runShell on the setup
// until it ends, and returns what happened.
SessionResult runSession(const SessionSetup& setup);

// The start of runSession without the shell, for tests that call one
// handler or routine at a time: platform and program state reset, the
// console reading setup.input, clock and program size fixed, the drives
// opened, the faults armed. Returns the line that refused the drives, empty
// when they opened.
std::string startSession(const SessionSetup& setup);

// After startSession: what the shell's start-up leaves a handler, the
// system chosen as systemDir and a copy buffer of 4096 bytes.
void enterShell(const std::string& systemDir = "C:\\WINDOWS\\");

// The screen lines of raw console output.
std::vector<std::string> screenLines(const std::string& output);

// What one handler (or any routine) run on a started session left.
struct StepOutcome {
    std::optional<int> exitCode;  // set when it ended the program
    std::string output;           // all the console captured so far
    std::vector<std::string> lines() const { return screenLines(output); }
};

// Runs fn; the end of the program is caught.
template <typename Fn>
StepOutcome runStep(Fn fn) {
    StepOutcome outcome;
    try {
        fn();
    } catch (const platform::console::ProgramEnd& end) {
        outcome.exitCode = end.exitCode;
    }
    outcome.output = platform::seams::capturedOutput();
    return outcome;
}

}  // namespace testsupport
