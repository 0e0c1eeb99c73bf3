#include "inspect/Listing.h"

// Not built yet: does nothing.
namespace inspect {
void runDir() {}
}  // namespace inspect
