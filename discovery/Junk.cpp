#include "discovery/Junk.h"

// Not built yet: does nothing.
namespace discovery {
void sweepJunk(JunkMode) {}
}  // namespace discovery
