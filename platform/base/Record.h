// The bottom room's one mutable record. Each part belongs to the source
// named beside it, which alone changes it; the file services count their
// steps in it through Faults.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/base/Clock.h"
#include "platform/base/TestSeams.h"

namespace platform {

namespace faults {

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

}  // namespace faults

// A clock a test fixed (seams::fixClock).
struct FixedClock {
    DosTime time;
    DosDate date;
    int tickHundredths = 0;
};

// Ample for any real tree, and its low 16 bits (65520) give the copy buffer
// the size of a full DOS segment less a paragraph.
constexpr int64_t kDefaultHeapBytes = 67108848;

struct HeapState {
    int64_t size = kDefaultHeapBytes;
    int64_t used = 0;
};

struct BudgetState {
    seams::WorkBudget caps;
    seams::WorkBudget done;
};

struct IoResultState {
    int ioResult = 0;
    uint32_t failedStep = 0;
    int failedKind = 0;
};

struct BaseRecord {
    std::optional<FixedClock> fixedClock;     // Clock.cpp
    std::optional<int64_t> fixedProgramSize;  // Self.cpp
    HeapState heap;                           // Heap.cpp
    BudgetState budget;                       // WorkBudget.cpp
    faults::StepRecord steps;                 // Faults.cpp
    IoResultState ioResult;                   // IoResult.cpp
};
extern BaseRecord gBase;

}  // namespace platform
