// The fault seam behind seams::failStep: counts the file steps of each kind
// and tells a step when it is the one that must fail.
#pragma once

#include "platform/TestSeams.h"

namespace platform::faults {

// Counts one step of kind. Returns the host errno the step must fail with,
// or 0 when it runs normally.
int countStep(seams::FileStep kind);

// Forgets every armed fault and every count.
void reset();

}  // namespace platform::faults
