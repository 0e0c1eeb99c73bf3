// The machine the shell runs on: its drives, CD-ROM drive, heap size and
// working directory, set once from the command line (or by a test) before
// the shell starts, and the reset that puts every platform record back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace platform {

struct DriveMapping {
    char letter = 'C';     // upper case
    std::string hostPath;  // directory, or disk image with its suffixes
};

struct MachineSetup {
    std::vector<DriveMapping> drives;  // empty: C: is the working directory
    std::optional<char> cdromDrive;    // first CD-ROM drive letter, if any
    int64_t heapBytes = 0;             // 0: the ample default
    std::string workingDirectory;      // host path; empty: the process's cwd
};

// Outcome of reading the command line.
struct CommandLineOutcome {
    enum class Kind { run, exitNow } kind = Kind::run;
    int exitCode = 0;    // for exitNow
    MachineSetup setup;  // for run
};

// Parses argv as host-interface options; prints --help, --version or the
// error line itself (stdout for the first two, stderr for errors).
CommandLineOutcome parseCommandLine(int argc, const char* const* argv);

// Opens the drives and the working directory. Returns an error line (empty on
// success) for a drive that cannot be opened; nothing is written then.
std::string startMachine(const MachineSetup& setup);

// Puts every platform record back to its start state (drives closed, search
// record, pending result, heap, console, faults, clock). Tests call it.
void resetMachine();

// The first CD-ROM drive letter the CD-ROM extension reports, if any.
std::optional<char> firstCdromDrive();

}  // namespace platform
