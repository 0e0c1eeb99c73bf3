// The shell's driver: start-up, the prompt loop and shutdown.
#pragma once

#include <cstdint>

#include "platform/Files.h"

namespace shell {

// The whole run: start-up, prompt loop, shutdown. Ends by platform::endProgram.
[[noreturn]] void runShell();

// The smallest CopyBuffer: room for one copy step.
constexpr uint16_t kMinCopyBuffer = platform::kCopyStep;

// Takes a CopyBuffer of size bytes from the heap (charged when the heap can
// give it; the block is there either way).
void takeCopyBuffer(uint16_t size);
// Gives the CopyBuffer back to the heap; its size is then 0.
void releaseCopyBuffer();

}  // namespace shell
