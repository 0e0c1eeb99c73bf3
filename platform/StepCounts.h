// The fault seam's counters, apart from the rest of the seam so that the
// inline block steps of Files.h can count themselves without a call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::faults {

// Kinds of file step, in the order of seams::FileStep (Faults.h checks it).
constexpr size_t kKinds = 8;
constexpr size_t kReadKind = 2;
constexpr size_t kWriteKind = 3;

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
    uint32_t retired = 0;  // steps counted before a failStep restarted a kind's count
};
inline FaultState gFaults;

// Adds the steps the inline block steps of the open byte files made to
// done (ByteFiles.cpp). Everything that reads or resets done calls it first.
void countQuickSteps();

}  // namespace platform::faults
