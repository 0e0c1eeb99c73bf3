// Seams for tests only: console input and output captured in memory, a fixed
// clock, and failures injected into file steps. Nothing a user can reach.
#pragma once

#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace platform::seams {

// Console: read keystrokes from input instead of stdin and collect output
// (UTF-8, no escapes) instead of writing stdout.
void captureConsole(std::string_view input);
std::string capturedOutput();

// Clock: every reading returns this time and date until cleared. When
// tickHundredths is not 0, each time reading advances the clock by it.
void fixClock(const DosTime& time, const DosDate& date, int tickHundredths = 0);

// File steps that can be made to fail.
enum class FileStep { open, create, read, write, close, erase, rename, count_ };

// The nth step (1-based, counted from this call) of kind fails with hostErrno
// (ENOSPC, EACCES, EIO, ...), mapped to its DOS error as a real failure is.
void failStep(FileStep kind, int nth, int hostErrno);
// Steps of each kind done since the last reset or failStep.
int stepsDone(FileStep kind);
void clearFaults();

}  // namespace platform::seams
