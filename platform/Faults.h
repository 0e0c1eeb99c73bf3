// The fault seam behind seams::failStep: counts the file steps of each kind
// and tells a step when it is the one that must fail. Only the file services
// read it; nothing outside platform/ sees these counts.
#pragma once

#include <signal.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/TestSeams.h"

namespace platform::faults {

constexpr size_t kKinds = static_cast<size_t>(seams::FileStep::count_);

struct ArmedFault {
    int nth = 0;  // 0: none armed
    int hostErrno = 0;
    int signal = 0;  // raised at the step instead of a failure
};

// The steps done of each kind and the fault armed for each.
struct FaultState {
    std::array<int, kKinds> done{};
    std::array<ArmedFault, kKinds> armed{};
};
inline FaultState gFaults;

// Counts one step of kind. Returns the host errno the step must fail with,
// or 0 when it runs normally.
inline int countStep(seams::FileStep kind) {
    size_t k = static_cast<size_t>(kind);
    int n = ++gFaults.done[k];
    if (gFaults.armed[k].nth != n) return 0;
    ArmedFault armed = gFaults.armed[k];
    gFaults.armed[k] = ArmedFault{};
    if (armed.signal != 0) ::raise(armed.signal);
    return armed.hostErrno;
}

// How many steps of kind may still run before the armed one, which must
// take its own step so that it can fail or signal; the largest size_t when
// none is armed (or the one armed can never come).
inline size_t stepsBeforeFault(seams::FileStep kind) {
    size_t k = static_cast<size_t>(kind);
    int nth = gFaults.armed[k].nth;
    if (nth <= gFaults.done[k]) return std::numeric_limits<size_t>::max();
    return static_cast<size_t>(nth - gFaults.done[k] - 1);
}

// Counts steps of kind that ran together, none of them the armed one
// (stepsBeforeFault bounds them).
inline void countSteps(seams::FileStep kind, size_t steps) {
    gFaults.done[static_cast<size_t>(kind)] += static_cast<int>(steps);
}

// Forgets every armed fault and every count.
void reset();

}  // namespace platform::faults
