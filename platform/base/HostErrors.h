// Host errors (errno values) as the DOS error numbers the Parts see.
#pragma once

#include "platform/base/TestSeams.h"

namespace platform {

// The DOS error number for a host step of the given kind that failed with
// hostErrno: 2 not found, 3 path not found, 4 too many open files, 5 access
// denied, 100 read failure, 101 write failure or disk full.
int dosErrorFor(int hostErrno, seams::FileStep kind);

}  // namespace platform
