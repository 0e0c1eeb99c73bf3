// Drives on FAT disk images.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Volume.h"

namespace platform {

// What an opened image drive is, as --drives shows it.
struct ImageFacts {
    std::string file;       // the image file, suffixes taken off
    std::string container;  // how the disk is kept in the file
    int partition = 0;      // 0: a bare volume without a partition table
    std::string fatType;    // FAT12, FAT16 or FAT32
    uint64_t volumeBytes = 0;
    bool readOnly = false;  // by suffix or because the file may not be written
    bool snapshot = false;  // a snapshot is taken when a run opens it
    std::string overlay;    // the run's writes go to this new qcow2 instead
};

// What opening an image does besides: see the options --snapshot and
// --overlay.
struct ImageTakeBack {
    bool snapshot = false;  // every writable drive on a qcow2 gets a snapshot first
    std::string overlay;    // the writes go to this new qcow2, the image is only read
    bool dryRun = false;    // check everything but make neither
    bool quiet = false;     // the check before a run, which says what the image says
};

// Opens the image named by hostPath (with its documented suffixes). Returns
// nullptr and sets problem to one line naming what is wrong when it cannot;
// fills facts, when given, on success.
std::unique_ptr<Volume> openImageVolume(const std::string& hostPath, std::string& problem,
                                        ImageFacts* facts = nullptr,
                                        const ImageTakeBack& takeBack = {});

// The images open from now on are a session's: what --snapshot and
// --overlay made is kept when they close (a snapshot only when the session
// wrote to its image). Until then closing an image removes what was made.
void beginImageSession();

// Lines for stderr noted since the last call: the snapshots taken when the
// images opened, and how to take the session back once they are closed.
std::vector<std::string> takeImageNotes();

// The test reset of the image drives (resetMachine): notes and test
// settings back to their start.
void resetImageDrives();

}  // namespace platform
