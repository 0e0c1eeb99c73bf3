/*
 * Keeps one pending error with the kind and running number of the step it is placed at. A later
 * failure overwrites an earlier one, and taking the result clears the error number alone.
 */
#include "platform/base/IoResult.h"

#include <cstdint>
#include <cstdio>

#include "platform/base/Record.h"

namespace platform {

namespace internal {

void setStepResult(int dosError) {
    gBase.ioResult.ioResult = dosError;
    gBase.ioResult.failedKind = gBase.steps.latestKind;
    gBase.ioResult.failedStep = gBase.steps.soFar;
}

// Failures reported from outside the file steps (the console) get kind 0.
void setIoResult(int dosError) {
    gBase.ioResult.ioResult = dosError;
    gBase.ioResult.failedKind = 0;
    gBase.ioResult.failedStep = gBase.steps.soFar;
}

int pendingIoResult() {
    return gBase.ioResult.ioResult;
}

std::string failurePlace() {
    // Both halves are masked to four hex digits, so the text is nine characters long; kind 4 at
    // step 65537 gives 0004:0001.
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X",
                  static_cast<unsigned>(gBase.ioResult.failedKind) & 0xFFFF,
                  static_cast<unsigned>(gBase.ioResult.failedStep & 0xFFFF));
    return text;
}

void resetIoResult() {
    gBase.ioResult = IoResultState{};
}

}  // namespace internal

int takeIoResult() {
    int result = gBase.ioResult.ioResult;
    // Kind and step stay, so failurePlace still names the place afterwards.
    gBase.ioResult.ioResult = 0;
    return result;
}

bool ioPending() {
    return gBase.ioResult.ioResult != 0;
}

}  // namespace platform
