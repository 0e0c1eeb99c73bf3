#include "platform/base/IoResult.h"

#include <cstdint>
#include <cstdio>

#include "platform/base/Faults.h"

namespace platform {

namespace {

struct IoResultState {
    int ioResult = 0;
    uint32_t failedStep = 0;
    int failedKind = 0;
};

IoResultState gIoResult;

}  // namespace

namespace internal {

void setStepResult(int dosError) {
    gIoResult.ioResult = dosError;
    gIoResult.failedKind = faults::gSteps.latestKind;
    gIoResult.failedStep = faults::gSteps.soFar;
}

// Failures reported from outside the file steps (the console) get kind 0.
void setIoResult(int dosError) {
    gIoResult.ioResult = dosError;
    gIoResult.failedKind = 0;
    gIoResult.failedStep = faults::gSteps.soFar;
}

int pendingIoResult() {
    return gIoResult.ioResult;
}

std::string failurePlace() {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X",
                  static_cast<unsigned>(gIoResult.failedKind) & 0xFFFF,
                  static_cast<unsigned>(gIoResult.failedStep & 0xFFFF));
    return text;
}

void resetIoResult() {
    gIoResult = IoResultState{};
}

}  // namespace internal

int takeIoResult() {
    int result = gIoResult.ioResult;
    gIoResult.ioResult = 0;
    return result;
}

bool ioPending() {
    return gIoResult.ioResult != 0;
}

}  // namespace platform
