#include "inspect/Overview.h"

// Not built yet: does nothing.
namespace inspect {
void printSystemOverview() {}
}  // namespace inspect
