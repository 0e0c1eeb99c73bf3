// The file allocation table: the cluster chains of a volume. Entries are read
// through a cache of the active FAT filled a chunk at a time; changes stay in
// the cache until flush writes the changed sectors to every copy, so a caller
// decides when its chain becomes visible on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "platform/fat/BootSector.h"
#include "platform/fat/ClusterOwners.h"
#include "platform/image/VolumeWindow.h"

namespace platform::fat {

using image::VolumeWindow;

class FatTable {
  public:
    FatTable(VolumeWindow& disk, const Geometry& geometry);

    // Entry of a data cluster: 0 with value set, or a DOS read error.
    int get(uint32_t cluster, uint32_t& value);
    // Sets the entry in the cache (FAT32 keeps the top four bits).
    int set(uint32_t cluster, uint32_t value);
    // True when value ends a chain.
    bool isEnd(uint32_t value) const { return value >= endMin_; }
    uint32_t endMark() const { return endMark_; }
    LinkRules linkRules() const { return {g_.clusterCount, endMin_}; }
    // The cluster that follows cluster in its chain: 0 with next set (0 after
    // the last), or the DOS read error for a free, bad or out-of-range link.
    int next(uint32_t cluster, uint32_t& nextCluster);
    // Every cluster of the chain from first, which must be a data cluster. A
    // broken chain, or one longer than limit clusters (a loop), is a read error.
    int chain(uint32_t first, std::vector<uint32_t>& out, size_t limit);
    // Finds a free cluster, preferring the one after the last found, and
    // marks it as the end of a chain. DOS error 101 when the disk is full.
    int allocate(uint32_t& cluster);
    // Marks every cluster of the chain from first free, stopping quietly at
    // a link that leads nowhere.
    int freeChain(uint32_t first);
    // Writes the changed sectors to the active FAT, then to the other copies.
    int flush();
    // Free clusters in the whole table (counted once, then kept up to date).
    int countFree(uint32_t& count);
    // The cluster allocate tries first.
    uint32_t hint() const { return hint_; }
    // From now on every change of an entry keeps owners right, allocate
    // takes no free cluster that a chain still claims and freeChain frees no
    // damaged chain: such a write is refused, after the refusal line.
    void watch(ClusterOwners* owners) { owners_ = owners; }
    // 0 when the chain from first (a data cluster) may be freed, else the
    // DOS error of the refused write; always 0 before watch.
    int checkChain(uint32_t first);

  private:
    // The cached byte at offset of the FAT, loading its chunk when needed.
    int byteAt(uint64_t offset, uint8_t*& byte);
    // Reads chunk index of the active FAT into the cache.
    int loadChunk(size_t index);
    // Writes sectors [firstSector, +sectors) of the cache to each FAT copy.
    int writeRun(uint64_t firstSector, uint64_t sectors);

    VolumeWindow& disk_;
    const Geometry& g_;
    uint32_t endMin_;
    uint32_t endMark_;
    uint64_t usedBytes_;  // bytes of the FAT that hold entries
    uint64_t chunkBytes_;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> chunks_;
    std::set<uint64_t> dirtySectors_;
    uint32_t hint_ = 2;
    int64_t freeCount_ = -1;  // -1: not counted yet
    ClusterOwners* owners_ = nullptr;
};

}  // namespace platform::fat
