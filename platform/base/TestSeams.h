// Seams for tests only: console input and output captured in memory, a fixed
// clock and program size, and failures injected into file steps and image
// writes. Nothing a user can reach. resetMachine undoes every one of them
// but the work budget's caps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Clock.h"

namespace platform::seams {

// Console: read keystrokes from input instead of stdin and collect output
// (UTF-8, no escapes) instead of writing stdout. With asTerminal the output
// holds the escapes a terminal would get.
void captureConsole(std::string_view input, bool asTerminal = false);
std::string capturedOutput();
// What a capture has been handed so far, without handing over what the
// console still holds (progress output that waits for its turn).
std::string handedOverOutput();

// Clock: every reading returns this time and date until cleared. When
// tickHundredths is not 0, each time reading advances the clock by it.
void fixClock(const DosTime& time, const DosDate& date, int tickHundredths = 0);

// The size ownProgramSize reports; nullopt: the real file again.
void fixProgramSize(std::optional<int64_t> bytes);

// Steps that can be made to fail: the file steps of the DOS file services
// (sync: a file forced onto the disk before its other copy goes), and
// diskWrite, one write of the disk under an image drive (the sectors of a
// directory, a FAT or a file), which fails as the disk's write error
// whatever hostErrno names; and search, the reading of the directory a
// findFirst looks in, which fails as that reading would.
enum class FileStep {
    open,
    create,
    read,
    write,
    close,
    erase,
    rename,
    sync,
    diskWrite,
    search,
    count_
};

// The nth step (1-based, counted from this call) of kind fails with hostErrno
// (ENOSPC, EACCES, EIO, ...), mapped to its DOS error as a real failure is.
void failStep(FileStep kind, int nth, int hostErrno);
// failStep, and every later step of kind fails too, as after the disk went
// away.
void failStepsFrom(FileStep kind, int nth, int hostErrno);
// The nth step of kind (counted from this call) first raises signal, then
// runs as normal: a way to end the process at a chosen step.
void signalAtStep(FileStep kind, int nth, int signal);
// Steps of kind done since resetMachine, clearFaults or its last failStep.
int stepsDone(FileStep kind);
void clearFaults();

// A bound on the work of one run, for the fuzz targets: a run that makes
// more directory listings (findFirst calls) or writes more console bytes
// than this is taken for one that never ends. It prints what ran over on
// stderr and aborts the process, so the fuzzer reports the input. The caps
// outlive resetMachine, which only zeroes the counts; 0 is no cap.
struct WorkBudget {
    uint64_t listings = 0;
    uint64_t outputBytes = 0;
    void (*beforeAbort)() = nullptr;  // e.g. to show what the run printed
};
void limitWork(const WorkBudget& caps);

}  // namespace platform::seams
