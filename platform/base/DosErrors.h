// The DOS and runtime error numbers that the file services record as the
// pending I/O result and that the I/O failure report prints. A leaf below
// every file service: a driver that only reports errors needs nothing else.
#pragma once

namespace platform {

constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyOpenFiles = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrDiskRead = 100;
constexpr int kErrDiskWrite = 101;  // also "disk full"
constexpr int kErrFileNotAssigned = 102;
constexpr int kErrFileNotOpen = 103;
constexpr int kErrNotOpenForInput = 104;
constexpr int kErrNotOpenForOutput = 105;
constexpr int kErrOutOfMemory = 203;

}  // namespace platform
