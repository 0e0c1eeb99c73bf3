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

// Counts one step of kind. Returns the host errno the step must fail with,
// or 0 when it runs normally.
inline int countStep(seams::FileStep kind) {
    size_t k = static_cast<size_t>(kind);
    countQuickSteps();
    int n = ++gFaults.done[k];
    if (gFaults.armed[k].nth != n) return 0;
    ArmedFault armed = gFaults.armed[k];
    gFaults.armed[k] = ArmedFault{};
    if (armed.signal != 0) ::raise(armed.signal);
    return armed.hostErrno;
}

// The running number of the latest step: every step counted since the reset.
inline uint32_t stepsSoFar() {
    countQuickSteps();
    uint32_t total = gFaults.retired;
    for (int n : gFaults.done) total += static_cast<uint32_t>(n);
    return total;
}

// Forgets every armed fault and every count.
void reset();

}  // namespace platform::faults
