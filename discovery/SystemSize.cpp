#include "discovery/SystemSize.h"

// Not built yet: does nothing.
namespace discovery {
void measureSystemSize() {}
}  // namespace discovery
