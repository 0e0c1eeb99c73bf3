// The partition tables of a whole disk: an MBR with its chain of extended
// boot records, or a GPT. MBR partitions are numbered the way they are
// usually counted: the four primary entries 1 to 4 by their slot, the
// logical drives of the extended chain 5 onwards in chain order; GPT
// partitions by their entry number. Sectors are the disk's logical sectors,
// 512 or 4096 bytes (or anything between that is a power of two).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/VolumeWindow.h"

namespace platform::image {

struct Partition {
    int number = 0;
    bool fatType = false;      // its type says FAT (MBR type byte, GPT type GUID)
    uint64_t firstSector = 0;  // from the start of the disk
    uint64_t sectorCount = 0;
};

struct PartitionLayout {
    uint64_t sectorBytes = 512;
    bool gpt = false;
    std::vector<Partition> partitions;  // primary then logical; empty slots left out
};

// True when sector (its first 512 bytes) ends in the 0x55 0xAA signature.
bool hasBootSignature(const uint8_t* sector);

// True for the partition type bytes DOS and Windows 9x give FAT volumes.
bool isFatPartitionType(uint8_t type);

// Reads the partition table of disk and the size of its sectors. False with
// problem set when sector 0 holds no partition table or the table is
// unusable.
bool readPartitions(const VolumeWindow& disk, PartitionLayout& out, std::string& problem);

// Picks partition number (0: the first whose type is FAT) and checks that it
// lies inside a disk of diskBytes. False with problem set otherwise.
bool choosePartition(const PartitionLayout& layout, int number, uint64_t diskBytes, Partition& out,
                     std::string& problem);

}  // namespace platform::image
