#include "discovery/Chooser.h"

// Not built yet: does nothing.
namespace discovery {
void resolveSelectedSystem() {}
void chooseSystem() {}
}  // namespace discovery
