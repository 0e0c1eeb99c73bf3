// The fault seam behind seams::failStep: counts the file steps of each kind
// and tells a step when it is the one that must fail.
#pragma once

#include <signal.h>

#include <array>
#include <cstdint>

#include "platform/StepCounts.h"
#include "platform/TestSeams.h"

namespace platform::faults {

static_assert(kKinds == static_cast<size_t>(seams::FileStep::count_));
static_assert(kReadKind == static_cast<size_t>(seams::FileStep::read));
static_assert(kWriteKind == static_cast<size_t>(seams::FileStep::write));
constexpr size_t kDiskWriteKind = static_cast<size_t>(seams::FileStep::diskWrite);

// Counts one step of kind. Returns the host errno the step must fail with,
// or 0 when it runs normally.
inline int countStep(seams::FileStep kind) {
    size_t k = static_cast<size_t>(kind);
    countQuickSteps();
    int n = ++gFaults.done[k];
    ArmedFault armed = gFaults.armed[k];
    if (armed.nth == 0 || n < armed.nth || (n > armed.nth && !armed.everyLater)) return 0;
    if (!armed.everyLater) gFaults.armed[k] = ArmedFault{};
    if (armed.signal != 0) ::raise(armed.signal);
    return armed.hostErrno;
}

// The running number of the latest file step: every one counted since the
// reset. The disk writes under an image drive are the drive's own business
// and not counted.
inline uint32_t stepsSoFar() {
    countQuickSteps();
    uint32_t total = gFaults.retired;
    for (size_t k = 0; k < kKinds; ++k) {
        if (k != kDiskWriteKind) total += static_cast<uint32_t>(gFaults.done[k]);
    }
    return total;
}

// Forgets every armed fault and every count.
void reset();

}  // namespace platform::faults
