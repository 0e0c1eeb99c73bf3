#include "platform/console/Program.h"

#include <pthread.h>

#include <cstdio>

#include "platform/base/IoResult.h"
#include "platform/console/Console.h"
#include "platform/console/Internal.h"

namespace platform::console {

EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGHUP, SIGTERM, SIGQUIT}) sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void endProgram(int exitCode) {
    console::flush();
    throw ProgramEnd{exitCode};
}

// The place is the kind of the step that failed and its running number (see
// internal::failurePlace), so that a report names which step it was.
void runtimeError(int code) {
    // A Ctrl-Break that made a disk request fail ends the program as a
    // break, not as the failure it caused.
    console::pollBreak();
    std::string place = internal::failurePlace();
    takeIoResult();
    console::flush();
    char report[64];
    std::snprintf(report, sizeof report, "Runtime error %03d at %s.\r\n", code, place.c_str());
    internal::writeConsoleReport(report);
    throw ProgramEnd{code};
}

void ioCheck() {
    if (int result = internal::pendingIoResult()) runtimeError(result);
}

}  // namespace platform::console
