// The program's own options: reading them into a machine set-up, the usage
// and version texts, the drive listing of --drives and the hint a run leaves
// on stderr.
#pragma once

#include "platform/Machine.h"

namespace arguments {

// Outcome of reading the command line.
struct Outcome {
    // listDrives: --drives was given; the drives are to be shown, not run.
    enum class Kind { run, exitNow, listDrives } kind = Kind::run;
    int exitCode = 0;              // for exitNow
    platform::MachineSetup setup;  // for run and listDrives
};

// Reads argv; prints --help, --version or the error line itself (stdout for
// the first two, stderr for errors).
Outcome parseCommandLine(int argc, const char* const* argv);

// --drives: opens the drives of setup as a run would, prints on stdout one
// line per drive letter, the working folder and the CD-ROM letter, and
// closes them again. Returns the exit code: 0, or 2 after the one error line
// on stderr that a run would give.
int printDrives(const platform::MachineSetup& setup);

// What the run leaves to say on stderr after it ended: when no installation
// was found, one line naming each drive the search visited with its folder
// or image, where an installation lies that it could not reach (the folder
// above a drive's root, too deep for a DOS path), and without --drive how
// to map another; empty otherwise.
std::string hintAfterRun();

}  // namespace arguments
