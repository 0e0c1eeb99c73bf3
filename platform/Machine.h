// The machine the shell runs on: its drives, CD-ROM drive, heap size and
// working directory, set once from the program's options (or by a test)
// before the shell starts, and the reset that puts every platform record back.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Clock.h"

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
    // Every writable drive is a qcow2 image that gets an internal snapshot
    // before the session (or has an overlay).
    bool snapshot = false;
    // Image drives whose image is only read: the new qcow2 that takes the
    // session's writes instead, by drive letter.
    std::map<char, std::string> overlays;
};

// The drive letter c names, in upper case; nullopt when c is no letter.
std::optional<char> driveLetter(char c);

// Opens the drives and the working directory. Returns an error line (empty on
// success) for a drive that cannot be opened; nothing is written then. The
// snapshots it takes are named on stderr, one line each, before the console
// is taken.
std::string startMachine(const MachineSetup& setup);

// startMachine without taking the console: for a program that only wants to
// say what the drives are. Makes no snapshot and no overlay, but refuses
// what a run would refuse. resetMachine closes them again.
std::string openDrives(const MachineSetup& setup);

// Closes the drives at the end of a session and returns the lines for
// stderr that say how to take the session back (or that nothing needs to).
std::vector<std::string> closeDrives();

// What the opened machine is, kept until resetMachine.
struct MachineFacts {
    bool drivesGiven = false;  // the set-up named drives (C: was not by default)
    // One line per drive letter, in letter order: the host folder, or the
    // image file with its format, partition, FAT type and size, and whether
    // it is read-only.
    std::vector<std::string> driveLines;
    // What each drive letter is, in letter order, for the note after a run.
    struct DriveSource {
        char letter = 'C';
        std::string hostFolder;  // absolute; empty for an image
        std::string imageFile;   // absolute, suffixes taken off; empty for a folder
        int partition = 0;       // of imageFile; 0: the image is a bare volume
    };
    std::vector<DriveSource> driveSources;
    std::string workingFolder;  // absolute host path
    std::optional<char> cdrom;
    bool noInstallation = false;  // the start-up search found none
    // The lines startMachine wrote on stderr: the snapshots it took.
    std::vector<std::string> startNotes;
};
const MachineFacts& machineFacts();

// The start-up search calls this when it found no installation at all.
void noteNoInstallationFound();

// Puts every platform record back to its start state (drives closed, search
// record, pending result, heap, console, clock, program size, faults and
// their counts, the work done). Tests call it. Two settings of a whole test
// process outlive it: the work budget's caps and the libnbd file name.
void resetMachine();

// The first CD-ROM drive letter the CD-ROM extension reports, if any.
std::optional<char> firstCdromDrive();

}  // namespace platform
