/*
 * Arms and clears the faults that countStep looks up, one slot for each kind of step in the shared
 * record. failStep fills a whole slot, so the other two arming calls go through it first and set
 * their extra field afterwards.
 */
#include "platform/base/Faults.h"

namespace platform {

namespace faults {

void reset() {
    gBase.steps.faults = FaultState{};
}

void resetSteps() {
    gBase.steps = StepRecord{};
}

}  // namespace faults

namespace seams {

void failStep(FileStep kind, int nth, int hostErrno) {
    auto k = static_cast<size_t>(kind);
    // nth counts from the arming, not from the reset.
    gBase.steps.faults.done[k] = 0;
    gBase.steps.faults.armed[k] = faults::ArmedFault{nth, hostErrno};
}

void failStepsFrom(FileStep kind, int nth, int hostErrno) {
    failStep(kind, nth, hostErrno);
    gBase.steps.faults.armed[static_cast<size_t>(kind)].everyLater = true;
}

void signalAtStep(FileStep kind, int nth, int signal) {
    // With errno 0 the step runs normally if the signal's handler returns.
    failStep(kind, nth, 0);
    gBase.steps.faults.armed[static_cast<size_t>(kind)].signal = signal;
}

int stepsDone(FileStep kind) {
    return gBase.steps.faults.done[static_cast<size_t>(kind)];
}

void clearFaults() {
    faults::reset();
}

}  // namespace seams

}  // namespace platform
