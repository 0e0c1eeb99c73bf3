#include "platform/Faults.h"

#include <array>

namespace platform {

namespace {

constexpr size_t kKinds = static_cast<size_t>(seams::FileStep::count_);

struct ArmedFault {
    int nth = 0;  // 0: none armed
    int hostErrno = 0;
};

struct FaultState {
    std::array<int, kKinds> done{};
    std::array<ArmedFault, kKinds> armed{};
};

FaultState gFaults;

size_t indexOf(seams::FileStep kind) { return static_cast<size_t>(kind); }

}  // namespace

namespace faults {

int countStep(seams::FileStep kind) {
    size_t k = indexOf(kind);
    int n = ++gFaults.done[k];
    ArmedFault& armed = gFaults.armed[k];
    if (armed.nth == 0 || armed.nth != n) return 0;
    int hostErrno = armed.hostErrno;
    armed = ArmedFault{};
    return hostErrno;
}

void reset() { gFaults = FaultState{}; }

}  // namespace faults

namespace seams {

void failStep(FileStep kind, int nth, int hostErrno) {
    size_t k = indexOf(kind);
    gFaults.done[k] = 0;
    gFaults.armed[k] = ArmedFault{nth, hostErrno};
}

int stepsDone(FileStep kind) { return gFaults.done[indexOf(kind)]; }

void clearFaults() { faults::reset(); }

}  // namespace seams

}  // namespace platform
