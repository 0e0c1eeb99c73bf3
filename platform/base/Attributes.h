// The DOS attribute byte of a directory entry, as every kind of drive gives
// it and every caller of the file services reads it.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrAnyEntry = 0x3F;

}  // namespace platform
