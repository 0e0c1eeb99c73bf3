// The MBR partition table and the chain of extended boot records, numbered
// the way the partitions are usually counted: the four primary entries are
// 1 to 4 by their slot, the logical drives of the extended chain 5 onwards
// in chain order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fat/ImageFile.h"

namespace platform::fat {

constexpr uint64_t kMbrSectorBytes = 512;

struct Partition {
    int number = 0;
    uint8_t type = 0;
    uint64_t firstSector = 0;  // from the start of the disk
    uint64_t sectorCount = 0;
};

// True when sector (512 bytes) ends in the 0x55 0xAA signature.
bool hasBootSignature(const uint8_t* sector);

// True for the partition type bytes DOS and Windows 9x give FAT volumes.
bool isFatPartitionType(uint8_t type);

// The partitions of disk, primary then logical; empty slots left out. False
// with problem set when sector 0 holds no partition table.
bool readPartitions(const Disk& disk, std::vector<Partition>& out, std::string& problem);

// Picks partition number (0: the first with a FAT type byte) and checks it
// lies inside the disk. False with problem set otherwise.
bool choosePartition(const std::vector<Partition>& all, int number, uint64_t diskBytes,
                     Partition& out, std::string& problem);

}  // namespace platform::fat
