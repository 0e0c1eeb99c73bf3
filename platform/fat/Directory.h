// One directory of a volume, read whole into memory in as few reads as its
// clusters allow: its entries in on-disk order, where each lies on disk, and
// the changes that write one sector at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/fat/BootSector.h"
#include "platform/fat/FatTable.h"
#include "platform/fat/ImageFile.h"

namespace platform::fat {

// Windows and DOS never let a directory hold more entries than this.
constexpr size_t kMaxDirectoryEntries = 65536;

class Directory {
  public:
    // Reads the directory whose first cluster is first (0: the root, fixed
    // or not). A broken chain or an over-long directory is a read error.
    int load(Disk& disk, FatTable& fat, const Geometry& g, uint32_t first);

    uint32_t first() const { return first_; }
    size_t entryCount() const { return bytes_.size() / 32; }
    uint8_t* entry(size_t index) { return bytes_.data() + index * 32; }
    const uint8_t* entry(size_t index) const { return bytes_.data() + index * 32; }

    // Index of the live short entry named packed (labels and long-name
    // entries never match), or -1.
    long find(const uint8_t* packed) const;
    // Writes the sector that holds entry index, as it now is in memory.
    int writeEntry(size_t index);
    // Index of the first free slot, growing a subdirectory by a zeroed
    // cluster when every slot is taken. A fixed root that is full, a
    // directory at its limit and a full disk give DOS error 5. When the slot
    // was the end marker, the next slot is made the end marker first.
    int claimSlot(size_t& index);
    // Marks the long-name entries that belong to the short entry at index
    // deleted, writing each changed sector.
    int deleteLongName(size_t index);

  private:
    // Fills bytes_ from clusters_, close clusters in one read.
    int readClusters();
    // Adds a zeroed cluster at the end of a subdirectory's chain.
    int grow();

    Disk* disk_ = nullptr;
    FatTable* fat_ = nullptr;
    const Geometry* g_ = nullptr;
    uint32_t first_ = 0;
    bool fixedRoot_ = false;
    std::vector<uint32_t> clusters_;  // empty for the fixed root
    std::vector<uint8_t> bytes_;
};

}  // namespace platform::fat
