#include "folders/Remove.h"

// Not built yet: does nothing.
namespace folders {
void removeFromFolder() {}
}  // namespace folders
