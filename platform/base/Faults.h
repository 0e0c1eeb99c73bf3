// The fault seam behind seams::failStep: counts the file steps of each kind
// and tells a step when it is the one that must fail. Only the file services
// read it; nothing outside platform/ sees these counts.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/base/Record.h"
#include "platform/base/TestSeams.h"

namespace platform::faults {

// Counts one step of kind. Returns the host errno the step must fail with,
// or 0 when it runs normally.
inline int countStep(seams::FileStep kind) {
    size_t k = static_cast<size_t>(kind);
    int n = ++gBase.steps.faults.done[k];
    ArmedFault armed = gBase.steps.faults.armed[k];
    if (armed.nth == 0 || n < armed.nth || (n > armed.nth && !armed.everyLater)) return 0;
    if (!armed.everyLater) gBase.steps.faults.armed[k] = ArmedFault{};
    if (armed.signal != 0) ::raise(armed.signal);
    return armed.hostErrno;
}

// How many steps of kind may still run before the armed one, which must
// take its own step so that it can fail or signal; the largest size_t when
// none is armed (or the one armed can never come); 0 once a fault that
// holds for every later step has begun.
inline size_t stepsBeforeFault(seams::FileStep kind) {
    size_t k = static_cast<size_t>(kind);
    const ArmedFault& armed = gBase.steps.faults.armed[k];
    if (armed.nth == 0) return std::numeric_limits<size_t>::max();
    if (armed.nth <= gBase.steps.faults.done[k])
        return armed.everyLater ? 0 : std::numeric_limits<size_t>::max();
    return static_cast<size_t>(armed.nth - gBase.steps.faults.done[k] - 1);
}

// Counts steps of kind that ran together, none of them the armed one
// (stepsBeforeFault bounds them).
inline void countSteps(seams::FileStep kind, size_t steps) {
    gBase.steps.faults.done[static_cast<size_t>(kind)] += static_cast<int>(steps);
}

// Forgets every armed fault and every count of a kind; the running number
// goes on.
void reset();
// Forgets the whole record: the file services start over.
void resetSteps();

}  // namespace platform::faults
