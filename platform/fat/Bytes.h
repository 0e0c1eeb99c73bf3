// The byte helpers of the FAT driver: the platform's little-endian loads and
// stores, under the driver's own namespace.
#pragma once

#include "platform/base/LittleEndian.h"

namespace platform::fat {

using platform::load16;
using platform::load32;
using platform::load32be;
using platform::store16;
using platform::store32;

}  // namespace platform::fat
