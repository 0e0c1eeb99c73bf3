// The pending I/O result: the DOS error number the latest failed step left,
// with the place it arose. The file services and the console both record
// into it; the report that ends the program reads it.
#pragma once

#include <string>

namespace platform {

// The pending I/O result: 0 when none. takeIoResult returns it and clears it.
int takeIoResult();
bool ioPending();

namespace internal {

// Records dosError (not 0) as the pending result. A failure of a file step
// is placed at that step; one reported from outside the file steps (the
// console) gets kind 0.
void setStepResult(int dosError);
void setIoResult(int dosError);
// The pending result, left pending.
int pendingIoResult();

// "XXXX:XXXX": the kind of the step that left the pending result (1 open,
// 2 create, 3 read, 4 write, 5 close, 6 erase, 7 rename, 9 search, 0
// outside a file step) and that step's running number.
std::string failurePlace();

void resetIoResult();

}  // namespace internal
}  // namespace platform
