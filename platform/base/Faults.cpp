#include "platform/base/Faults.h"

namespace platform {

namespace faults {

StepRecord gSteps;

void reset() {
    gSteps.faults = FaultState{};
}

void resetSteps() {
    gSteps = StepRecord{};
}

}  // namespace faults

namespace seams {

void failStep(FileStep kind, int nth, int hostErrno) {
    auto k = static_cast<size_t>(kind);
    faults::gSteps.faults.done[k] = 0;
    faults::gSteps.faults.armed[k] = faults::ArmedFault{nth, hostErrno};
}

void failStepsFrom(FileStep kind, int nth, int hostErrno) {
    failStep(kind, nth, hostErrno);
    faults::gSteps.faults.armed[static_cast<size_t>(kind)].everyLater = true;
}

void signalAtStep(FileStep kind, int nth, int signal) {
    failStep(kind, nth, 0);
    faults::gSteps.faults.armed[static_cast<size_t>(kind)].signal = signal;
}

int stepsDone(FileStep kind) {
    return faults::gSteps.faults.done[static_cast<size_t>(kind)];
}

void clearFaults() {
    faults::reset();
}

}  // namespace seams

}  // namespace platform
