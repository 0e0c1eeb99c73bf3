#include "platform/fat/Directory.h"

#include <algorithm>
#include <set>

#include "platform/base/DosErrors.h"
#include "platform/fat/DirEntry.h"
#include "platform/names/CodePage.h"
#include "platform/names/LongNames.h"

namespace platform::fat {
int Directory::load(VolumeWindow& disk, FatTable& fat, const Geometry& g, uint32_t first) {
    disk_ = &disk;
    fat_ = &fat;
    g_ = &g;
    first_ = first;
    clusters_.clear();
    freeUpTo_ = 0;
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
    // Clusters that follow each other are read with one call, and so are
    // clusters with at most a page between them: copying so small a gap
    // costs less than a call of its own. A wider gap is skipped: a
    // directory that grew after its files were written has its next
    // cluster past them, and the bytes between are the files'.
    constexpr uint64_t kGapBytes = 4096;
    constexpr uint64_t kSpanBytes = uint64_t{64} * 1024;
    const uint64_t cs = g_->clusterBytes;
    for (size_t i = 0; i < clusters_.size();) {
        uint64_t start = clusterOffset(*g_, clusters_[i]);
        uint64_t end = start + cs;
        size_t j = i + 1;
        for (; j < clusters_.size(); ++j) {
            uint64_t at = clusterOffset(*g_, clusters_[j]);
            if (at < end || at - end > kGapBytes || at + cs - start > kSpanBytes) break;
            end = at + cs;
        }
        uint64_t span = end - start;
        if (span == (j - i) * cs) {  // one run: straight into place
            if (int err = disk_->read(start, bytes_.data() + i * cs, span); err != 0) return err;
        } else {
            gapped_.resize(span);
            if (int err = disk_->read(start, gapped_.data(), span); err != 0) return err;
            for (size_t k = i; k < j; ++k)
                std::copy_n(gapped_.data() + (clusterOffset(*g_, clusters_[k]) - start), cs,
                            bytes_.data() + k * cs);
        }
        i = j;
    }
    return 0;
}

long Directory::find(const uint8_t* packed) const {
    size_t count = entryCount();
    while (freeUpTo_ < count && isFreeEntry(entry(freeUpTo_))) ++freeUpTo_;
    for (size_t i = freeUpTo_; i < count; ++i) {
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
    if (int err = disk_->barrier(); err != 0) return err;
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

size_t Directory::markLongNameFree(size_t index) {
    uint8_t sum = shortNameChecksum(entry(index) + kEntName);
    size_t first = index;
    for (size_t j = index; j > 0; --j) {
        uint8_t* e = entry(j - 1);
        if (!isLongNameEntry(e) || isFreeEntry(e) || e[kLfnChecksum] != sum) break;
        uint8_t ordinal = e[kLfnOrdinal];
        e[kEntName] = kEntryFree;
        first = j - 1;
        if (ordinal & kLfnLastOrdinal) break;
    }
    return first;
}

bool Directory::longNameOf(size_t index, std::u16string& out) const {
    out.clear();
    uint8_t sum = shortNameChecksum(entry(index) + kEntName);
    for (size_t ordinal = 1; ordinal <= kLfnMaxEntries && ordinal <= index; ++ordinal) {
        const uint8_t* e = entry(index - ordinal);
        if (!isLongNameEntry(e) || isFreeEntry(e) || e[kLfnChecksum] != sum) return false;
        if ((e[kLfnOrdinal] & 0x1F) != ordinal) return false;
        char16_t units[kLfnUnits];
        loadLongNameUnits(e, units);
        out.append(units, kLfnUnits);
        if (e[kLfnOrdinal] & kLfnLastOrdinal) {
            out.resize(std::min(out.size(), out.find(u'\0')));
            return !out.empty();
        }
    }
    return false;
}

bool Directory::nameTaken(std::u16string_view name) const {
    for (size_t i = 0; i < entryCount(); ++i) {
        const uint8_t* e = entry(i);
        if (isEndEntry(e)) break;
        if (isFreeEntry(e) || isLongNameEntry(e) || (e[kEntAttr] & 0x08) != 0) continue;
        std::u16string other;
        if (longNameOf(i, other) && names::sameName(other, name)) return true;
        if (names::toUtf16(names::toUtf8(entryName(e)), other) && names::sameName(other, name))
            return true;
    }
    return false;
}

uint64_t Directory::slotOffset(size_t index) const {
    size_t at = index * kEntryBytes;
    if (fixedRoot_) return g_->rootOffset + at;
    return clusterOffset(*g_, clusters_[at / g_->clusterBytes]) + at % g_->clusterBytes;
}

int Directory::claimRun(size_t count, size_t& first) {
    const size_t perCluster = fixedRoot_ ? count : g_->clusterBytes / kEntryBytes;
    const size_t growLimit = (count + perCluster - 1) / perCluster + 2;
    for (size_t grown = 0;; ++grown) {
        size_t total = entryCount();
        size_t end = 0;
        while (end < total && !isEndEntry(entry(end))) ++end;
        for (size_t s = 0; s + count <= total; ++s) {
            bool fits = true;
            for (size_t j = s; fits && j < s + count; ++j) {
                fits = (j >= end || isFreeEntry(entry(j))) &&
                       (j == s || slotOffset(j) == slotOffset(j - 1) + kEntryBytes);
            }
            if (!fits) continue;
            if (int err = prepareRun(s, count, end); err != 0) return err;
            first = s;
            return 0;
        }
        if (fixedRoot_ || grown == growLimit) return kErrAccessDenied;
        if (int err = grow(); err != 0) return err;
    }
}

int Directory::prepareRun(size_t first, size_t count, size_t end) {
    size_t bps = g_->bytesPerSector;
    auto sectorOf = [&](size_t index) { return index * kEntryBytes / bps; };
    // Unused slots between the end marker and the run become deleted ones,
    // so that nothing before the run ends the directory.
    std::set<size_t> sectors;
    for (size_t j = end; j < first; ++j) {
        std::fill_n(entry(j), kEntryBytes, 0);
        entry(j)[kEntName] = kEntryFree;
        sectors.insert(sectorOf(j));
    }
    // Whatever follows the run past the old end must read as the end.
    size_t after = first + count;
    if (after > end && after < entryCount() && !isEndEntry(entry(after))) {
        std::fill_n(entry(after), kEntryBytes, 0);
        sectors.insert(sectorOf(after));
    }
    for (size_t sector : sectors) {
        if (sector >= sectorOf(first) && sector <= sectorOf(after - 1))
            continue;  // written with it
        if (int err = writeEntry(sector * bps / kEntryBytes); err != 0) return err;
    }
    return 0;
}

int Directory::writeRun(size_t first, size_t count) {
    if (int err = fat_->flush(); err != 0) return err;
    if (int err = disk_->barrier(); err != 0) return err;
    size_t bps = g_->bytesPerSector;
    // Each stretch of slots that lie one after another on disk is one write;
    // a run across clusters that do not follow each other needs more. The
    // last stretch goes first: it holds the short entry, so a failure after
    // it leaves at most a part of a long name without its file, never a
    // file with a part of its long name.
    for (size_t stop = first + count; stop > first;) {
        size_t start = stop - 1;
        while (start > first && slotOffset(start) == slotOffset(start - 1) + kEntryBytes) --start;
        size_t from = start * kEntryBytes / bps * bps;
        size_t to = std::min(bytes_.size(), (stop * kEntryBytes + bps - 1) / bps * bps);
        if (int err = disk_->write(slotOffset(from / kEntryBytes), bytes_.data() + from, to - from);
            err != 0)
            return err;
        stop = start;
    }
    return 0;
}

}  // namespace platform::fat
