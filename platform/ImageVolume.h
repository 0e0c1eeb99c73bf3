// Drives on FAT disk images.
#pragma once

#include <memory>
#include <string>

#include "platform/Volume.h"

namespace platform {

// Opens the image named by hostPath (with its documented suffixes). Returns
// nullptr and sets problem to one line naming what is wrong when it cannot.
std::unique_ptr<Volume> openImageVolume(const std::string& hostPath, std::string& problem);

// The container format of an image drive's file as QEMU names it ("raw",
// "qcow2", "vdi", "vmdk", "vpc", "vhdx"); nullptr for a drive that is not
// on an image.
const char* imageFormat(const Volume& volume);

}  // namespace platform
