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
    // Host folder of the installed files (the help text): nullopt finds it
    // beside the program, an empty text means there is none.
    std::optional<std::string> installedFolder;
};

// Outcome of reading the command line.
struct CommandLineOutcome {
    // listDrives: --drives was given; the drives are to be shown, not run.
    enum class Kind { run, exitNow, listDrives } kind = Kind::run;
    int exitCode = 0;    // for exitNow
    MachineSetup setup;  // for run and listDrives
};

// Parses argv as host-interface options; prints --help, --version or the
// error line itself (stdout for the first two, stderr for errors).
CommandLineOutcome parseCommandLine(int argc, const char* const* argv);

// Opens the drives and the working directory. Returns an error line (empty on
// success) for a drive that cannot be opened; nothing is written then.
std::string startMachine(const MachineSetup& setup);

// --drives: opens the drives of setup as a run would, prints on stdout one
// line per drive letter (host folder, or image file with its format,
// partition, FAT type and size, and whether it is read-only), the working
// folder and the CD-ROM letter, and closes them again. Returns the exit code:
// 0, or 2 after the one error line on stderr that a run would give.
int printDrives(const MachineSetup& setup);

// The start-up search calls this when it found no installation at all.
void noteNoInstallationFound();

// What the run leaves to say on stderr after it ended: when no installation
// was found and no --drive was given, one line naming the host folder that
// was C: and how to map another; empty otherwise.
std::string hintAfterRun();

// Puts every platform record back to its start state (drives closed, search
// record, pending result, heap, console, clock, program size, faults and
// their counts, the work done). Tests call it. Two settings of a whole test
// process outlive it: the work budget's caps and the libnbd file name.
void resetMachine();

// The first CD-ROM drive letter the CD-ROM extension reports, if any.
std::optional<char> firstCdromDrive();

}  // namespace platform
