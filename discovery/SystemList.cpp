#include "discovery/SystemList.h"

// Not built yet: does nothing.
namespace discovery {
void runStartupCheck() {}
void scanForInstallations() {}
void runRescan() {}
}  // namespace discovery
