/*
 * Counts directory listings and console bytes in gBase.budget and aborts the process once a count
 * passes its cap. Counts and caps are kept apart, so zeroing the counts leaves the caps in force.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/base/Internal.h"
#include "platform/base/Record.h"
#include "platform/base/TestSeams.h"

namespace platform {

namespace {

[[noreturn]] void overrun(const char* what, uint64_t cap) {
    std::fprintf(stderr,
                 "work budget exceeded: more than %llu %s in one run; taken for a run that "
                 "never ends\n",
                 static_cast<unsigned long long>(cap), what);
    if (gBase.budget.caps.beforeAbort != nullptr) gBase.budget.caps.beforeAbort();
    std::abort();
}

}  // namespace

namespace internal {

void chargeListing() {
    ++gBase.budget.done.listings;
    // The listing is counted before the comparison, so a cap of 3 lets three through and the
    // fourth aborts.
    if (gBase.budget.caps.listings != 0 && gBase.budget.done.listings > gBase.budget.caps.listings)
        overrun("directory listings", gBase.budget.caps.listings);
}

void chargeOutput(size_t bytes) {
    // emitBytes charges before it queues its text, so the text that passes the cap is never
    // printed.
    gBase.budget.done.outputBytes += bytes;
    if (gBase.budget.caps.outputBytes != 0 &&
        gBase.budget.done.outputBytes > gBase.budget.caps.outputBytes)
        overrun("bytes of console output", gBase.budget.caps.outputBytes);
}

void resetWorkDone() {
    gBase.budget.done = seams::WorkBudget{};
}

}  // namespace internal

namespace seams {

void limitWork(const WorkBudget& caps) {
    gBase.budget.caps = caps;
}

}  // namespace seams

}  // namespace platform
