#include "platform/fat/Directory.h"

#include <algorithm>
#include <set>

#include "platform/DosErrors.h"
#include "platform/fat/DirEntry.h"

namespace platform::fat {
namespace {

constexpr uint8_t kLfnLastOrdinal = 0x40;

}  // namespace

int Directory::load(Disk& disk, FatTable& fat, const Geometry& g, uint32_t first) {
    disk_ = &disk;
    fat_ = &fat;
    g_ = &g;
    first_ = first;
    clusters_.clear();
    fixedRoot_ = first == 0 && g.type != FatType::fat32;
    // resize, not assign: every byte is read over, and a reused Directory
    // keeps its buffer instead of clearing it again.
    if (fixedRoot_) {
        bytes_.resize(size_t{g.rootEntries} * kEntryBytes);
        return disk.read(g.rootOffset, bytes_.data(), bytes_.size());
    }
    size_t limit = (kMaxDirectoryEntries * kEntryBytes + g.clusterBytes - 1) / g.clusterBytes;
    if (int err = fat.chain(first == 0 ? g.rootCluster : first, clusters_, limit); err != 0)
        return err;
    bytes_.resize(clusters_.size() * g.clusterBytes);
    return readClusters();
}

int Directory::readClusters() {
    // Clusters that lie close together are read with one call, the gaps
    // between them included: a directory that grew after its files were
    // written has its second cluster just past them.
    constexpr uint64_t kSpanBytes = 16 * 1024;
    const uint64_t cs = g_->clusterBytes;
    for (size_t i = 0; i < clusters_.size();) {
        uint64_t start = clusterOffset(*g_, clusters_[i]);
        uint64_t end = start + cs;
        size_t j = i + 1;
        for (; j < clusters_.size(); ++j) {
            uint64_t at = clusterOffset(*g_, clusters_[j]);
            if (at < end || at + cs - start > kSpanBytes) break;
            end = at + cs;
        }
        uint64_t span = end - start;
        if (span == (j - i) * cs) {  // one run: straight into place
            if (int err = disk_->readForward(start, bytes_.data() + i * cs, span); err != 0)
                return err;
        } else {
            static_assert(kSpanBytes <= ImageFile::kReadAheadBytes);
            const uint8_t* view = nullptr;
            if (int err = disk_->viewForward(start, span, view); err != 0) return err;
            for (size_t k = i; k < j; ++k)
                std::copy_n(view + (clusterOffset(*g_, clusters_[k]) - start), cs,
                            bytes_.data() + k * cs);
        }
        i = j;
    }
    return 0;
}

long Directory::find(const uint8_t* packed) const {
    for (size_t i = 0; i < entryCount(); ++i) {
        const uint8_t* e = entry(i);
        if (isEndEntry(e)) break;
        if (isFreeEntry(e) || isLongNameEntry(e) || (e[kEntAttr] & 0x08) != 0) continue;
        if (nameMatches(e, packed)) return static_cast<long>(i);
    }
    return -1;
}

int Directory::writeEntry(size_t index) {
    // The FAT goes first: an entry must never point at clusters that the
    // FAT on disk does not yet give it.
    if (int err = fat_->flush(); err != 0) return err;
    size_t bps = g_->bytesPerSector;
    size_t at = index * kEntryBytes;
    size_t sectorStart = at - at % bps;
    size_t length = std::min(bps, bytes_.size() - sectorStart);
    uint64_t diskAt = fixedRoot_ ? g_->rootOffset + sectorStart
                                 : clusterOffset(*g_, clusters_[sectorStart / g_->clusterBytes]) +
                                       sectorStart % g_->clusterBytes;
    return disk_->write(diskAt, bytes_.data() + sectorStart, length);
}

int Directory::claimSlot(size_t& index) {
    size_t count = entryCount();
    for (size_t i = 0; i < count; ++i) {
        uint8_t* e = entry(i);
        if (isFreeEntry(e)) {
            index = i;
            return 0;
        }
        if (!isEndEntry(e)) continue;
        // Whatever follows an end marker is unused; when it is not zero,
        // using this slot would bring it to life, so it becomes the end.
        if (i + 1 < count && !isEndEntry(entry(i + 1))) {
            std::fill_n(entry(i + 1), kEntryBytes, 0);
            size_t bps = g_->bytesPerSector;
            if ((i + 1) * kEntryBytes / bps != i * kEntryBytes / bps) {
                if (int err = writeEntry(i + 1); err != 0) return err;
            }
        }
        index = i;
        return 0;
    }
    if (fixedRoot_) return kErrAccessDenied;
    if (int err = grow(); err != 0) return err;
    index = count;
    return 0;
}

int Directory::grow() {
    if (entryCount() + g_->clusterBytes / kEntryBytes > kMaxDirectoryEntries)
        return kErrAccessDenied;
    uint32_t added = 0;
    if (fat_->allocate(added) != 0) return kErrAccessDenied;
    std::vector<uint8_t> zeros(g_->clusterBytes, 0);
    int err = disk_->write(clusterOffset(*g_, added), zeros.data(), zeros.size());
    // The new cluster is marked used on disk before the chain links to it.
    if (err == 0) err = fat_->flush();
    if (err == 0) err = fat_->set(clusters_.back(), added);
    if (err == 0) err = fat_->flush();
    if (err != 0) {
        fat_->set(clusters_.back(), fat_->endMark());
        fat_->set(added, 0);
        return err;
    }
    clusters_.push_back(added);
    bytes_.insert(bytes_.end(), zeros.begin(), zeros.end());
    return 0;
}

int Directory::deleteLongName(size_t index) {
    uint8_t sum = shortNameChecksum(entry(index) + kEntName);
    std::set<size_t> sectors;
    size_t bps = g_->bytesPerSector;
    for (size_t j = index; j > 0; --j) {
        uint8_t* e = entry(j - 1);
        if (!isLongNameEntry(e) || isFreeEntry(e) || e[kLfnChecksum] != sum) break;
        uint8_t ordinal = e[kLfnOrdinal];
        e[kEntName] = kEntryFree;
        sectors.insert((j - 1) * kEntryBytes / bps);
        if (ordinal & kLfnLastOrdinal) break;
    }
    for (size_t sector : sectors) {
        if (int err = writeEntry(sector * bps / kEntryBytes); err != 0) return err;
    }
    return 0;
}

}  // namespace platform::fat
