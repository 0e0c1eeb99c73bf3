#include <cstdio>
#include <cstdlib>

#include "platform/base/Internal.h"
#include "platform/base/TestSeams.h"

namespace platform {

namespace {

struct BudgetState {
    seams::WorkBudget caps;
    seams::WorkBudget done;
};

BudgetState gBudget;

[[noreturn]] void overrun(const char* what, uint64_t cap) {
    std::fprintf(stderr,
                 "work budget exceeded: more than %llu %s in one run; taken for a run that "
                 "never ends\n",
                 static_cast<unsigned long long>(cap), what);
    if (gBudget.caps.beforeAbort != nullptr) gBudget.caps.beforeAbort();
    std::abort();
}

}  // namespace

namespace internal {

void chargeListing() {
    ++gBudget.done.listings;
    if (gBudget.caps.listings != 0 && gBudget.done.listings > gBudget.caps.listings)
        overrun("directory listings", gBudget.caps.listings);
}

void chargeOutput(size_t bytes) {
    gBudget.done.outputBytes += bytes;
    if (gBudget.caps.outputBytes != 0 && gBudget.done.outputBytes > gBudget.caps.outputBytes)
        overrun("bytes of console output", gBudget.caps.outputBytes);
}

void resetWorkDone() {
    gBudget.done = seams::WorkBudget{};
}

}  // namespace internal

namespace seams {

void limitWork(const WorkBudget& caps) {
    gBudget.caps = caps;
}

}  // namespace seams

}  // namespace platform
