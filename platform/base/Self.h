// The program's own executable file.
#pragma once

#include <cstdint>

namespace platform {

// Size in bytes of the running program's file; 0 when it cannot be found.
int64_t ownProgramSize();

}  // namespace platform
