// Drives on FAT disk images.
#pragma once

#include <memory>
#include <string>

#include "platform/Volume.h"

namespace platform {

// Opens the image named by hostPath (with its documented suffixes). Returns
// nullptr and sets problem to one line naming what is wrong when it cannot.
std::unique_ptr<Volume> openImageVolume(const std::string& hostPath, std::string& problem);

// True when hostPath names a regular file, taken whole or after its image
// suffixes (":pN", ":ro") are peeled off: the drive is then a disk image.
bool isImagePath(const std::string& hostPath);

}  // namespace platform
