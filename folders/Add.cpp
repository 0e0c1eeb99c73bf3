#include "folders/Add.h"

// Not built yet: does nothing.
namespace folders {
void addToFolder() {}
}  // namespace folders
