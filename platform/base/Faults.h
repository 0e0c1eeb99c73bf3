// The fault seam behind seams::failStep: counts the file steps of each kind
// and tells a step when it is the one that must fail. Only the file services
// read it; nothing outside platform/ sees these counts.
#pragma once

#include <signal.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/base/TestSeams.h"

namespace platform::faults {

constexpr size_t kKinds = static_cast<size_t>(seams::FileStep::count_);

struct ArmedFault {
    int nth = 0;  // 0: none armed
    int hostErrno = 0;
    int signal = 0;           // raised at the step instead of a failure
    bool everyLater = false;  // the steps after the nth fail too
};

// The steps done of each kind and the fault armed for each.
struct FaultState {
    std::array<int, kKinds> done{};
    std::array<ArmedFault, kKinds> armed{};
};

// The file services' count of their steps, in one record: the kind and the
// running number of the latest step (for the failure place) and the faults.
struct StepRecord {
    int latestKind = 0;  // FileStep + 1; 0 outside a file step
    uint32_t soFar = 0;  // every step since the reset, those run together too
    FaultState faults;
};
extern StepRecord gSteps;

// Counts one step of kind. Returns the host errno the step must fail with,
// or 0 when it runs normally.
inline int countStep(seams::FileStep kind) {
    size_t k = static_cast<size_t>(kind);
    int n = ++gSteps.faults.done[k];
    ArmedFault armed = gSteps.faults.armed[k];
    if (armed.nth == 0 || n < armed.nth || (n > armed.nth && !armed.everyLater)) return 0;
    if (!armed.everyLater) gSteps.faults.armed[k] = ArmedFault{};
    if (armed.signal != 0) ::raise(armed.signal);
    return armed.hostErrno;
}

// How many steps of kind may still run before the armed one, which must
// take its own step so that it can fail or signal; the largest size_t when
// none is armed (or the one armed can never come); 0 once a fault that
// holds for every later step has begun.
inline size_t stepsBeforeFault(seams::FileStep kind) {
    size_t k = static_cast<size_t>(kind);
    const ArmedFault& armed = gSteps.faults.armed[k];
    if (armed.nth == 0) return std::numeric_limits<size_t>::max();
    if (armed.nth <= gSteps.faults.done[k])
        return armed.everyLater ? 0 : std::numeric_limits<size_t>::max();
    return static_cast<size_t>(armed.nth - gSteps.faults.done[k] - 1);
}

// Counts steps of kind that ran together, none of them the armed one
// (stepsBeforeFault bounds them).
inline void countSteps(seams::FileStep kind, size_t steps) {
    gSteps.faults.done[static_cast<size_t>(kind)] += static_cast<int>(steps);
}

// Forgets every armed fault and every count of a kind; the running number
// goes on.
void reset();
// Forgets the whole record: the file services start over.
void resetSteps();

}  // namespace platform::faults
