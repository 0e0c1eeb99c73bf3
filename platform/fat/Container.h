// Image containers: where an image file keeps the raw disk. Raw images and
// fixed-size VHDs (raw data, then a 512-byte footer) are used in place; the
// sparse and copy-on-write formats of emulators are named and refused with
// the command that converts them to raw.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fat/ImageFile.h"

namespace platform::fat {

// Length of the raw disk data at the start of file. False with problem set
// (naming the format and the conversion) when the file is not a raw disk.
bool findRawDisk(const ImageFile& file, const std::string& name, uint64_t& length,
                 std::string& problem);

}  // namespace platform::fat
