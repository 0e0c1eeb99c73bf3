// What the fuzz targets share: a scratch tree of this process's own, laid
// anew for every input, the work budget that turns a run without end into a
// finding, and in-process runs of single steps with the console captured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/SessionFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace fuzzing {

// A fixed budget for one input: far above what a sound run of the small
// inputs the targets take ever needs, far below what a run that loops
// reaches within the fuzzer's time-out.
void limitWork();

// The scratch tree, made once per process and removed at exit.
testsupport::TempTree& scratch();

// Empties the folder rel of the scratch tree (made when missing).
void emptyFolder(const std::string& rel);

// Ends the process with a message on stderr: a property of the code that a
// target checks did not hold. The fuzzer saves the input as a crash.
[[noreturn]] void finding(std::string_view what, std::string_view detail = {});

// Starts a fresh machine (platform and program state reset) on drive C: at
// the scratch folder driveRel and the working directory at workRel; the
// console reads keys and its output is captured. selectedSystemDir is set
// as the chooser would have set it.
void startRun(const std::string& driveRel, const std::string& workRel, std::string_view keys,
              const std::string& selectedSystemDir = "C:\\WINDOWS\\");

// What a step of a run did: its exit code when it ended the program, and
// (from runStep) only the output it added.
using StepOutcome = testsupport::StepOutcome;

// What the console captured since the last take (or since the run began).
std::string takeOutput();

// Runs fn; the end of the program is caught. The captured output is taken.
template <typename Fn>
StepOutcome runStep(Fn fn) {
    StepOutcome outcome = testsupport::runStep(fn);
    outcome.output = takeOutput();
    return outcome;
}

// With TORVENIL_FUZZ_SHOW set, prints a run's screen text on stderr, to
// look at what a reproducer does.
void showTranscript(const std::string& output);

// runStep for a step that must not end the program: when it does, that is
// a finding.
template <typename Fn>
StepOutcome mustRun(const char* what, Fn fn) {
    StepOutcome outcome = runStep(fn);
    showTranscript(outcome.output);
    if (outcome.exitCode) {
        finding(what, "ended the program with " + std::to_string(*outcome.exitCode) + "\n" +
                          outcome.output);
    }
    return outcome;
}

// Index into data, or 0 past its end: decoders read inputs without caring
// for their length.
inline uint8_t byteAt(const uint8_t* data, size_t size, size_t at) {
    return at < size ? data[at] : 0;
}

}  // namespace fuzzing
