// The codes a single-key read delivers for the keys the shell acts on:
// Enter, and the scan codes that follow the 0 of an extended key.
#pragma once

#include <cstdint>

namespace platform::console {

constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kScanUp = 72;    // the same code as the letter H
constexpr uint8_t kScanDown = 80;  // the same code as the letter P

}  // namespace platform::console
