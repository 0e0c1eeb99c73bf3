#include "platform/Faults.h"

namespace platform {

namespace faults {

void reset() {
    countQuickSteps();  // so that none of them is counted after the reset
    gFaults = FaultState{};
}

}  // namespace faults

namespace seams {

void failStep(FileStep kind, int nth, int hostErrno) {
    auto k = static_cast<size_t>(kind);
    faults::countQuickSteps();
    if (k != faults::kDiskWriteKind)
        faults::gFaults.retired += static_cast<uint32_t>(faults::gFaults.done[k]);
    faults::gFaults.done[k] = 0;
    faults::gFaults.armed[k] = faults::ArmedFault{nth, hostErrno};
}

void failStepsFrom(FileStep kind, int nth, int hostErrno) {
    failStep(kind, nth, hostErrno);
    faults::gFaults.armed[static_cast<size_t>(kind)].everyLater = true;
}

void signalAtStep(FileStep kind, int nth, int signal) {
    failStep(kind, nth, 0);
    faults::gFaults.armed[static_cast<size_t>(kind)].signal = signal;
}

int stepsDone(FileStep kind) {
    faults::countQuickSteps();
    return faults::gFaults.done[static_cast<size_t>(kind)];
}

void clearFaults() {
    faults::reset();
}

}  // namespace seams

}  // namespace platform
