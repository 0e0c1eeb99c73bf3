// Image containers: how an image file keeps its disk. Raw images and
// fixed-size VHDs (raw data, then a 512-byte footer) are used in place; the
// sparse and copy-on-write formats of emulators are recognised here by their
// headers and then served by QEMU's block layer under the format named here,
// never one it guesses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::image {

constexpr size_t kContainerProbeBytes = 512;

struct ContainerInfo {
    // QEMU's name for the format; "raw" for a disk used in place.
    const char* format = "raw";
    // The format as messages and --drives name it ("qcow2 image").
    const char* name = "raw disk image";
    // raw: the length of the disk data from byte 0.
    uint64_t rawBytes = 0;
    // A format QEMU can only append to (a VMDK of compressed grains): it
    // cannot change a sector in place, so the drive is read-only.
    bool appendOnly = false;
};

// Identifies the container of a file of fileBytes from its first and its
// last kContainerProbeBytes (the same bytes twice for a file of that size;
// of a shorter file, its bytes padded with zeros).
// False with problem set (without the file name) for a file that cannot be
// opened as a disk in any way.
bool identifyContainer(const uint8_t* head, const uint8_t* tail, uint64_t fileBytes,
                       ContainerInfo& out, std::string& problem);

}  // namespace platform::image
