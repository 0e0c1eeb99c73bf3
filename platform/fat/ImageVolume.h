// Drives on FAT disk images.
#pragma once

#include <memory>
#include <string>

#include "platform/Volume.h"

namespace platform {

// What an opened image drive is, as --drives shows it.
struct ImageFacts {
    std::string file;       // the image file, suffixes taken off
    std::string container;  // how the disk is kept in the file
    int partition = 0;      // 0: a bare volume without a partition table
    std::string fatType;    // FAT12, FAT16 or FAT32
    uint64_t volumeBytes = 0;
    bool readOnly = false;  // by suffix or because the file may not be written
};

// Opens the image named by hostPath (with its documented suffixes). Returns
// nullptr and sets problem to one line naming what is wrong when it cannot;
// fills facts, when given, on success.
std::unique_ptr<Volume> openImageVolume(const std::string& hostPath, std::string& problem,
                                        ImageFacts* facts = nullptr);

// The container format of an image drive's file as QEMU names it ("raw",
// "qcow2", "vdi", "vmdk", "vpc", "vhdx"); nullptr for a drive that is not
// on an image.
const char* imageFormat(const Volume& volume);

}  // namespace platform
