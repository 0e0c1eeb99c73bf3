// One directory of a volume, read whole into memory in as few reads as its
// clusters allow: its entries in on-disk order, where each lies on disk, and
// the changes that write one sector at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fat/BootSector.h"
#include "platform/fat/FatTable.h"
#include "platform/image/VolumeWindow.h"

namespace platform::fat {

using image::VolumeWindow;

// Windows and DOS never let a directory hold more entries than this.
constexpr size_t kMaxDirectoryEntries = 65536;

class Directory {
  public:
    // Reads the directory whose first cluster is first (0: the root, fixed
    // or not). A broken chain or an over-long directory is a read error.
    int load(VolumeWindow& disk, FatTable& fat, const Geometry& g, uint32_t first);

    uint32_t first() const { return first_; }
    size_t entryCount() const { return bytes_.size() / 32; }
    uint8_t* entry(size_t index) {
        // Whoever gets the bytes may bring a free slot back to life.
        freeUpTo_ = std::min(freeUpTo_, index);
        return bytes_.data() + index * 32;
    }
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
    // The long name of the short entry at index from the long-name entries
    // before it: false when it has none, or none whose ordinals and
    // checksums hold together.
    bool longNameOf(size_t index, std::u16string& out) const;
    // True when a live entry goes by name, case aside, as its long name or
    // as its 8.3 name.
    bool nameTaken(std::u16string_view name) const;
    // Finds count free slots in a row that lie one after another on disk
    // (the fixed root, one cluster, or clusters that follow each other),
    // growing a subdirectory as needed, and readies the slots around them.
    // DOS error 5 when there is no such place; first is the run's start.
    int claimRun(size_t count, size_t& first);
    // Writes the entries [first, first + count), as they now are in memory,
    // with one write wherever they lie one after another on disk (a run of
    // claimRun always does), so that a failed write leaves none of them
    // half done: the FAT first, as writeEntry does.
    int writeRun(size_t first, size_t count);
    // Marks the long-name entries that belong to the short entry at index
    // deleted, in memory only, and returns the first slot of the run they
    // make with it (index when there are none). The caller writes the run
    // with the short entry's own change (writeRun), so that no failure
    // leaves a file without its long name or a part of a long name alone.
    size_t markLongNameFree(size_t index);

  private:
    // Fills bytes_ from clusters_, close clusters in one read.
    int readClusters();
    // Where slot index lies in the image.
    uint64_t slotOffset(size_t index) const;
    // The writes that make a run at first usable: slots between the end
    // marker and first become deleted ones, the slot after it the end.
    int prepareRun(size_t first, size_t count, size_t end);
    // Adds a zeroed cluster at the end of a subdirectory's chain.
    int grow();

    VolumeWindow* disk_ = nullptr;
    FatTable* fat_ = nullptr;
    const Geometry* g_ = nullptr;
    uint32_t first_ = 0;
    bool fixedRoot_ = false;
    std::vector<uint32_t> clusters_;  // empty for the fixed root
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> gapped_;  // clusters read together with the gaps between them
    // Every slot before this one is known to be a deleted entry, so that a
    // search need not step over them again: removing the files of a large
    // directory in their order would otherwise make it quadratic.
    mutable size_t freeUpTo_ = 0;
};

}  // namespace platform::fat
