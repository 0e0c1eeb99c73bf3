// The boot sector and its BIOS parameter block: where the FATs, the root
// directory and the clusters of a volume lie, and which FAT width it uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::fat {

enum class FatType { fat12, fat16, fat32 };

constexpr size_t kBootSectorBytes = 512;

struct Geometry {
    FatType type = FatType::fat12;
    uint32_t bytesPerSector = 512;
    uint32_t clusterBytes = 512;
    uint32_t clusterCount = 0;  // data clusters: numbers 2 .. clusterCount + 1
    uint32_t fatCount = 0;
    uint32_t activeFat = 0;     // the FAT to read
    bool mirrored = true;       // false: the volume names activeFat as the one in use
    uint64_t fatOffset = 0;     // byte offset of the first FAT
    uint64_t fatBytes = 0;      // bytes of one FAT copy
    uint64_t rootOffset = 0;    // FAT12/16: the fixed root directory
    uint32_t rootEntries = 0;   // FAT12/16: its slots
    uint32_t rootCluster = 0;   // FAT32: first cluster of the root directory
    uint64_t fsInfoOffset = 0;  // FAT32: byte offset of FSInfo; 0 when it has none usable
    uint64_t dataOffset = 0;    // byte offset of cluster 2
    uint64_t volumeBytes = 0;
    // The volume serial number of the extended parameter block; none on a
    // volume formatted before there was one.
    bool hasSerial = false;
    uint32_t serial = 0;
};

// Decodes and checks the boot sector (its first kBootSectorBytes bytes) of a
// volume of availableBytes. False with problem naming the faulty field.
bool readBootSector(const uint8_t* sector, uint64_t availableBytes, Geometry& out,
                    std::string& problem);

// True when the FSInfo sector carries its three signatures.
bool isFsInfoSector(const uint8_t* sector);

// Byte offset of cluster's first byte (cluster must be 2 .. clusterCount + 1).
inline uint64_t clusterOffset(const Geometry& g, uint32_t cluster) {
    return g.dataOffset + static_cast<uint64_t>(cluster - 2) * g.clusterBytes;
}

// True when cluster names a data cluster of the volume.
inline bool isDataCluster(const Geometry& g, uint32_t cluster) {
    return cluster >= 2 && cluster - 2 < g.clusterCount;
}

}  // namespace platform::fat
