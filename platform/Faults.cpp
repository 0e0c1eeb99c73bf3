/*
 * Arms and clears faults in the shared gFaults, which countStep reads at each file step. Arming
 * goes through failStep, which zeroes the kind's count, so nth counts from that call.
 */
#include "platform/Faults.h"

namespace platform {

namespace faults {

void reset() {
    gFaults = FaultState{};
}

}  // namespace faults

namespace seams {

void failStep(FileStep kind, int nth, int hostErrno) {
    auto k = static_cast<size_t>(kind);
    faults::gFaults.done[k] = 0;
    faults::gFaults.armed[k] = faults::ArmedFault{nth, hostErrno};
}

void failStepsFrom(FileStep kind, int nth, int hostErrno) {
    failStep(kind, nth, hostErrno);
    faults::gFaults.armed[static_cast<size_t>(kind)].everyLater = true;
}

void signalAtStep(FileStep kind, int nth, int signal) {
    // failStep replaces the whole slot, so signal is set after it; errno 0 lets the step run once
    // raise returns.
    failStep(kind, nth, 0);
    faults::gFaults.armed[static_cast<size_t>(kind)].signal = signal;
}

int stepsDone(FileStep kind) {
    return faults::gFaults.done[static_cast<size_t>(kind)];
}

void clearFaults() {
    faults::reset();
}

}  // namespace seams

}  // namespace platform
