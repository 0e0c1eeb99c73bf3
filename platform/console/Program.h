// How the program ends. The Parts end the process from deep inside commands;
// here that is an exception unwound to main (or to the test harness), so that
// the console is restored and tests can run whole sessions in-process.
#pragma once

#include <signal.h>

namespace platform::console {

// Holds back, for its life, the signals that end the process from outside
// (hang-up when the terminal goes away, terminate, quit), so that a file
// replacement once begun is finished before the process dies of one of
// them. A signal that came meanwhile acts when the hold ends.
class EndingSignalsHeld {
  public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  private:
    sigset_t before_;
};

// Thrown to end the program with an exit code; caught only by main and the
// test harness.
struct ProgramEnd {
    int exitCode;
};

// Flushes the console and ends the program with exitCode.
[[noreturn]] void endProgram(int exitCode);

// Prints "Runtime error NNN at XXXX:XXXX." and ends with code as exit code.
[[noreturn]] void runtimeError(int code);

// Ends the program with the I/O failure report when a result is pending.
void ioCheck();

}  // namespace platform::console
