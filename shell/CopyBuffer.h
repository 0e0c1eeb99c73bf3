// The CopyBuffer that add, remove and undo copy through: taken from the
// emulated heap at start-up, given back at exit, and sized again by the
// buffer command.
#pragma once

#include <cstdint>

#include "platform/files/Files.h"

namespace shell {

// The smallest CopyBuffer: room for one copy step.
constexpr uint16_t kMinCopyBuffer = platform::files::kCopyStep;

// Takes a CopyBuffer of size bytes from the heap (charged when the heap can
// give it; the block is there either way).
void takeCopyBuffer(uint16_t size);
// Gives the CopyBuffer back to the heap; its size is then 0.
void releaseCopyBuffer();

}  // namespace shell
