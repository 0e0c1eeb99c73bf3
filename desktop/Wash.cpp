#include "desktop/Wash.h"

// Not built yet: does nothing.
namespace desktop {
void washDesktop() {}
}  // namespace desktop
