#include "folders/Undo.h"

// Not built yet: does nothing.
namespace folders {
void undoAction() {}
}  // namespace folders
