/*
 * Decodes and edits FAT12, FAT16 and FAT32 entries in a lazily loaded copy of the active FAT.
 * Chain walking, allocation, freeing and counting all go through get and set, which reach the
 * bytes through byteAt, and that calls loadChunk on first touch. set also keeps the free count and
 * the attached owners in step and records the touched sectors in dirtySectors_. flush drains that
 * set through writeRun, so nothing changed here reaches the disk before flush is called.
 */
#include "platform/fat/FatTable.h"

#include <algorithm>

#include "platform/base/DosErrors.h"
#include "platform/fat/Bytes.h"

namespace platform::fat {
namespace {

constexpr uint64_t kChunkBytes = uint64_t{64} * 1024;  // a multiple of every sector size

}  // namespace

// Keeps references to disk and geometry, so both must outlive the table. The FAT size must be
// nonzero, because chunkBytes_ is used as a divisor, and must cover usedBytes_, because byteAt
// checks offsets against usedBytes_ alone before it indexes chunks_.
FatTable::FatTable(VolumeWindow& disk, const Geometry& geometry) : disk_(disk), g_(geometry) {
    uint64_t entries = uint64_t{g_.clusterCount} + 2;
    switch (g_.type) {
        case FatType::fat12:
            // Twelve-bit entries take one and a half bytes, rounded up: 5 entries need (15 + 1) /
            // 2 = 8 bytes.
            endMin_ = 0xFF8, endMark_ = 0xFFF, usedBytes_ = (entries * 3 + 1) / 2;
            break;
        case FatType::fat16:
            endMin_ = 0xFFF8, endMark_ = 0xFFFF, usedBytes_ = entries * 2;
            break;
        case FatType::fat32:
            endMin_ = 0x0FFFFFF8, endMark_ = 0x0FFFFFFF, usedBytes_ = entries * 4;
            break;
    }
    chunkBytes_ = std::min(kChunkBytes, g_.fatBytes);
    chunks_.resize((g_.fatBytes + chunkBytes_ - 1) / chunkBytes_);
}

int FatTable::loadChunk(size_t index) {
    uint64_t start = index * chunkBytes_;
    // The last chunk may be short: a FAT of 150 KiB gives chunks of 64, 64 and 22 KiB.
    uint64_t length = std::min(chunkBytes_, g_.fatBytes - start);
    auto chunk = std::make_unique<std::vector<uint8_t>>(length);
    uint64_t base = g_.fatOffset + uint64_t{g_.activeFat} * g_.fatBytes;
    if (int err = disk_.read(base + start, chunk->data(), length); err != 0) return err;
    // Stored only after a successful read, so a failed chunk stays null and the next access tries
    // again.
    chunks_[index] = std::move(chunk);
    return 0;
}

// The pointer stays valid for the life of the table: chunks are never dropped, and each has its
// own heap buffer. It may be used past the one byte only where the entry cannot cross a chunk.
int FatTable::byteAt(uint64_t offset, uint8_t*& byte) {
    if (offset >= usedBytes_) return kErrDiskRead;
    size_t index = offset / chunkBytes_;
    if (!chunks_[index]) {
        if (int err = loadChunk(index); err != 0) return err;
    }
    byte = chunks_[index]->data() + offset % chunkBytes_;
    return 0;
}

int FatTable::get(uint32_t cluster, uint32_t& value) {
    // Clusters 0 and 1 pass, since their reserved entries are part of the table; the highest valid
    // number is clusterCount + 1.
    if (cluster > g_.clusterCount + 1) return kErrDiskRead;
    uint8_t* lo = nullptr;
    uint8_t* hi = nullptr;
    switch (g_.type) {
        case FatType::fat12: {
            uint64_t at = cluster + cluster / 2;
            if (int err = byteAt(at, lo); err != 0) return err;
            if (int err = byteAt(at + 1, hi); err != 0) return err;
            // The two bytes are fetched separately because a FAT12 entry may straddle a sector.
            // For cluster 5 they lie at 7 and 8; if they hold 0x34 and 0x12, pair is 0x1234 and
            // the odd entry is 0x123, while an even one would be 0x234.
            uint32_t pair = uint32_t{*lo} | uint32_t{*hi} << 8;
            value = (cluster & 1) ? pair >> 4 : pair & 0xFFF;
            return 0;
        }
        case FatType::fat16:
            if (int err = byteAt(uint64_t{cluster} * 2, lo); err != 0) return err;
            value = load16(lo);  // entries are aligned, so both bytes share a chunk
            return 0;
        case FatType::fat32:
            if (int err = byteAt(uint64_t{cluster} * 4, lo); err != 0) return err;
            value = load32(lo) & 0x0FFFFFFF;
            return 0;
    }
    return kErrDiskRead;
}

int FatTable::set(uint32_t cluster, uint32_t value) {
    if (cluster > g_.clusterCount + 1) return kErrDiskWrite;
    uint32_t old = 0;
    // Besides giving the old value for the bookkeeping below, this loads the chunks involved, so
    // the byteAt calls further down cannot fail after the count and the owners have changed.
    if (int err = get(cluster, old); err != 0) return err;
    // Freeing a used entry adds 1 - 0 = 1, taking a free one adds 0 - 1 = -1, and relinking a used
    // one adds 0. While the count is still -1 it is left alone.
    if (freeCount_ >= 0 && cluster >= 2) freeCount_ += (old != 0) - ((value & 0x0FFFFFFF) != 0);
    if (owners_ != nullptr) {
        if (old != 0 && (value & 0x0FFFFFFF) == 0) owners_->release(cluster);
        if (old == 0 && (value & 0x0FFFFFFF) != 0) owners_->claim(cluster);
    }
    uint8_t* lo = nullptr;
    uint8_t* hi = nullptr;
    uint64_t at = 0;
    switch (g_.type) {
        case FatType::fat12:
            at = cluster + cluster / 2;
            if (byteAt(at, lo) != 0 || byteAt(at + 1, hi) != 0) return kErrDiskRead;
            if (cluster & 1) {
                *lo = static_cast<uint8_t>((*lo & 0x0F) | (value << 4 & 0xF0));
                *hi = static_cast<uint8_t>(value >> 4);
            } else {
                *lo = static_cast<uint8_t>(value);
                *hi = static_cast<uint8_t>((*hi & 0xF0) | (value >> 8 & 0x0F));
            }
            // The second byte can fall in the next sector: with 512-byte sectors, cluster 341
            // occupies bytes 511 and 512, so sectors 0 and 1 both become dirty. The set absorbs
            // the duplicate when they are the same.
            dirtySectors_.insert((at + 1) / g_.bytesPerSector);
            break;
        case FatType::fat16:
            at = uint64_t{cluster} * 2;
            if (byteAt(at, lo) != 0) return kErrDiskRead;
            store16(lo, static_cast<uint16_t>(value));
            break;
        case FatType::fat32:
            at = uint64_t{cluster} * 4;
            if (byteAt(at, lo) != 0) return kErrDiskRead;
            store32(lo, (load32(lo) & 0xF0000000) | (value & 0x0FFFFFFF));
            break;
    }
    dirtySectors_.insert(at / g_.bytesPerSector);
    return 0;
}

int FatTable::next(uint32_t cluster, uint32_t& nextCluster) {
    uint32_t value = 0;
    if (int err = get(cluster, value); err != 0) return err;
    // Tested before the range check, because an end mark is not a data cluster and would otherwise
    // be reported as a read error.
    if (isEnd(value)) {
        nextCluster = 0;
        return 0;
    }
    if (!isDataCluster(g_, value)) return kErrDiskRead;
    nextCluster = value;
    return 0;
}

int FatTable::chain(uint32_t first, std::vector<uint32_t>& out, size_t limit) {
    out.clear();
    // A sound chain cannot hold more clusters than the volume has, so this cap ends a walk round a
    // loop even when the caller's limit is huge.
    limit = std::min<size_t>(limit, g_.clusterCount);
    uint32_t cluster = first;
    // A first cluster of 0 yields an empty chain and success. On an error, out keeps the clusters
    // collected so far.
    while (cluster != 0) {
        if (!isDataCluster(g_, cluster) || out.size() >= limit) return kErrDiskRead;
        out.push_back(cluster);
        if (int err = next(cluster, cluster); err != 0) return err;
    }
    return 0;
}

int FatTable::allocate(uint32_t& cluster) {
    uint32_t last = g_.clusterCount + 1;
    if (hint_ < 2 || hint_ > last) hint_ = 2;
    for (uint32_t step = 0; step < g_.clusterCount; ++step) {
        uint32_t candidate = hint_ + step;
        // Wraps to the start of the data clusters. With 10 clusters the last is 11; from hint 9
        // the search tries 9, 10, 11, then 12 - 10 = 2, and so on up to 8, each once.
        if (candidate > last) candidate -= g_.clusterCount;
        uint32_t value = 0;
        if (int err = get(candidate, value); err != 0) return err;
        if (value != 0) continue;
        // Free in the FAT, yet a file or folder runs through it: taking it
        // would write over that file's bytes.
        if (owners_ != nullptr && owners_->claimOf(candidate) != ClusterOwners::Claim::none)
            return owners_->refuse({ChainDamage::freeInChain, candidate});
        // Marking the entry at once keeps the next call from finding the same cluster. Linking it
        // to a preceding cluster is left to the caller.
        if (int err = set(candidate, endMark_); err != 0) return err;
        cluster = candidate;
        hint_ = candidate + 1;
        return 0;
    }
    return kErrDiskWrite;
}

int FatTable::checkChain(uint32_t first) {
    if (owners_ == nullptr) return 0;
    DamageAt damage;
    auto entryOf = [this](uint32_t cluster, uint32_t& value) { return get(cluster, value); };
    if (int err = owners_->damageOf(first, entryOf, damage); err != 0) return err;
    return damage.kind == ChainDamage::none ? 0 : owners_->refuse(damage);
}

int FatTable::freeChain(uint32_t first) {
    if (isDataCluster(g_, first)) {
        // The whole chain is checked before the first entry is cleared, so a refusal leaves it
        // untouched.
        if (int err = checkChain(first); err != 0) return err;
    }
    uint32_t cluster = first;
    for (uint32_t step = 0; isDataCluster(g_, cluster) && step < g_.clusterCount; ++step) {
        // The link must be read before the entry is zeroed, or the rest of the chain would be
        // lost.
        uint32_t value = 0;
        if (int err = get(cluster, value); err != 0) return err;
        if (value == 0) return 0;  // already free: the chain was broken here
        if (int err = set(cluster, 0); err != 0) return err;
        if (isEnd(value)) return 0;
        cluster = value;
    }
    return 0;
}

int FatTable::writeRun(uint64_t firstSector, uint64_t sectors) {
    const uint64_t bps = g_.bytesPerSector;
    std::vector<uint8_t> bytes(sectors * bps);
    for (uint64_t i = 0; i < sectors; ++i) {
        uint64_t at = (firstSector + i) * bps;
        // The chunk is present because sectors become dirty only through set, which loads them. A
        // sector lies within one chunk, so one copy is enough.
        const auto& chunk = chunks_[at / chunkBytes_];
        std::copy_n(chunk->data() + at % chunkBytes_, bps, bytes.data() + i * bps);
    }
    // Every copy, also when the volume says it does not mirror: checkers
    // such as fsck.fat read the first copy whatever the active one is. The
    // active copy goes first, so that a failure part-way leaves the FAT that
    // is read consistent with what was written before.
    for (uint32_t n = 0; n < g_.fatCount; ++n) {
        // Swaps the active copy with copy 0 so that each is written once: with three copies and
        // copy 2 active, the order is 2, 1, 0.
        uint32_t copy = n == 0 ? g_.activeFat : (n == g_.activeFat ? 0 : n);
        uint64_t at = g_.fatOffset + uint64_t{copy} * g_.fatBytes + firstSector * bps;
        if (int err = disk_.write(at, bytes.data(), bytes.size()); err != 0) return err;
    }
    return 0;
}

int FatTable::flush() {
    // The clusters a changed chain points to are on disk before the chain.
    if (!dirtySectors_.empty()) {
        if (int err = disk_.barrier(); err != 0) return err;
    }
    while (!dirtySectors_.empty()) {
        // The set is ordered, so neighbouring sectors merge into one write: {3, 4, 7} becomes a
        // run of two from 3, then a run of one from 7.
        uint64_t first = *dirtySectors_.begin();
        uint64_t count = 1;
        while (dirtySectors_.count(first + count) != 0) ++count;
        if (int err = writeRun(first, count); err != 0) return err;
        // Erased only after every copy is written; after a failure the run stays dirty and a later
        // flush writes it again.
        for (uint64_t i = 0; i < count; ++i) dirtySectors_.erase(first + i);
    }
    return 0;
}

int FatTable::countFree(uint32_t& count) {
    if (freeCount_ < 0) {
        int64_t n = 0;
        for (uint32_t c = 2; c <= g_.clusterCount + 1; ++c) {
            uint32_t value = 0;
            if (int err = get(c, value); err != 0) return err;
            if (value == 0) ++n;
        }
        // Stored only after a full scan, so a read error leaves -1 and the next call counts
        // afresh. The first scan also pulls the chunks holding these entries into the cache.
        freeCount_ = n;
    }
    count = static_cast<uint32_t>(freeCount_);
    return 0;
}

}  // namespace platform::fat
