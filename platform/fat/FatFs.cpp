#include "platform/fat/FatFs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/DosErrors.h"
#include "platform/fat/Bytes.h"
#include "platform/fat/DirEntry.h"
#include "platform/names/CodePage.h"

namespace platform::fat {
namespace {

constexpr size_t kFsInfoFreeCount = 488;  // 4
constexpr size_t kFsInfoNextFree = 492;   // 4
constexpr uint32_t kUnknown = 0xFFFFFFFF;

// The clean-shutdown bit in FAT entry 1: set while the volume is consistent,
// cleared by a system that is writing to it, so that the next boot after a
// cut-short session checks the disk. FAT12 has no such bit.
uint32_t cleanBit(FatType type) {
    switch (type) {
        case FatType::fat12:
            return 0;
        case FatType::fat16:
            return 0x8000;
        case FatType::fat32:
            return 0x08000000;
    }
    return 0;
}

}  // namespace

FatFs::FatFs(std::unique_ptr<VolumeWindow> disk, const Geometry& geometry)
    : disk_(std::move(disk)), g_(geometry), fat_(*disk_, g_) {
    // Directories lie in the fixed root and the data area, past the boot
    // sector, the FSInfo and the FATs: a write there cannot change one.
    disk_->countWritesFrom(g_.type == FatType::fat32 ? g_.dataOffset
                                                     : std::min(g_.rootOffset, g_.dataOffset));
    uint32_t entry = 0;
    if (uint32_t bit = cleanBit(g_.type); bit != 0 && fat_.get(1, entry) == 0)
        foundDirty_ = (entry & bit) == 0;
}

FatFs::~FatFs() {
    // A file still open for writing was cut short: its clusters are lost
    // until a disk check reclaims them, so the mark stays.
    bool cutShort = writers_ > 0;
    writers_ = 0;
    settle();
    // The mark goes only when every write of the session was done: after a
    // failed one, what the disk holds where it went is not known.
    if (markedDirty_ && !cutShort && !disk_->writeFailed() && markClean(true) == 0)
        disk_->barrier();
    disk_->release();
}

int FatFs::markClean(bool clean) {
    uint32_t bit = cleanBit(g_.type);
    uint32_t entry = 0;
    if (int err = fat_.get(1, entry); err != 0) return err;
    if (int err = fat_.set(1, clean ? entry | bit : entry & ~bit); err != 0) return err;
    return fat_.flush();
}

void FatFs::settle() {
    listingValid_ = false;
    if (disk_->readOnly() || writers_ > 0) return;
    uint32_t count = 0;
    // Each step runs only when the one before succeeded; after a failure fsInfoMarked_ stays set,
    // so that the next settle tries again.
    if (fat_.flush() == 0 && fsInfoMarked_ && fat_.countFree(count) == 0 &&
        writeFsInfo(count, fat_.hint()) == 0)
        fsInfoMarked_ = false;
    disk_->barrier();  // a finished step is in the image, whatever comes next
}

int FatFs::writeFsInfo(uint32_t freeCount, uint32_t nextFree) {
    std::vector<uint8_t> sector(g_.bytesPerSector);
    if (int err = disk_->read(g_.fsInfoOffset, sector.data(), sector.size()); err != 0) return err;
    if (!isFsInfoSector(sector.data())) return 0;  // nothing there to keep right
    store32(sector.data() + kFsInfoFreeCount, freeCount);
    store32(sector.data() + kFsInfoNextFree, nextFree);
    return disk_->write(g_.fsInfoOffset, sector.data(), sector.size());
}

int FatFs::watchOwners() {
    if (owners_) return 0;
    // Not at the open: a session that only reads never pays for the walk.
    auto owners = std::make_unique<ClusterOwners>(fat_.linkRules(), imageName_);
    if (int err = claimVolume(*owners, *disk_, fat_, g_); err != 0) return err;
    owners_ = std::move(owners);
    fat_.watch(owners_.get());
    return 0;
}

int FatFs::beginWrite() {
    if (disk_->readOnly()) return kErrAccessDenied;
    if (int err = watchOwners(); err != 0) return err;
    listingValid_ = false;
    if (!markedDirty_ && !foundDirty_ && cleanBit(g_.type) != 0) {
        // On the disk before anything else of the session is: a served
        // image gets it in the file ahead of the first change.
        if (int err = markClean(false); err != 0) return err;
        if (int err = disk_->barrier(); err != 0) return err;
        markedDirty_ = true;
    }
    if (fsInfoMarked_ || g_.type != FatType::fat32 || g_.fsInfoOffset == 0) return 0;
    // While the FAT changes, the disk says "unknown" rather than a number
    // that a failure half-way would leave wrong.
    if (int err = writeFsInfo(kUnknown, kUnknown); err != 0) return err;
    fsInfoMarked_ = true;
    return 0;
}

void FatFs::forgetPaths() {
    forgetSubdirectories();
    // resolveDir asks these before the table, so emptying the table alone would leave old clusters
    // in use.
    siblings_.clear();
    siblingAt_ = 0;
    lastParts_.clear();
    lastDirs_.clear();
}

void FatFs::forgetSubdirectories() {
    std::fill(knownDirs_.begin(), knownDirs_.end(), KnownDir{});
    knownCount_ = 0;
}

namespace {

size_t slotOf(uint32_t parent, const uint8_t* packed, size_t mask) {
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, packed, 8);
    std::memcpy(&b, packed + 8, 3);
    // Two different pairs of parent and name may get the same slot; the probe compares both in
    // full, so a clash costs only steps. The shift below brings the high bits into the low ones
    // that the mask keeps.
    uint64_t h = (a ^ (b << 24 | parent) * 0x9E3779B97F4A7C15ULL) * 0xD6E8FEB86659FD93ULL;
    return static_cast<size_t>(h ^ h >> 32) & mask;
}

}  // namespace

uint32_t FatFs::knownSubdirectory(uint32_t parent, const uint8_t* packed) const {
    if (knownDirs_.empty()) return 0;
    size_t mask = knownDirs_.size() - 1;
    // Ends because at least half the slots are free. Records are never removed singly, so a free
    // slot proves the name absent.
    for (size_t i = slotOf(parent, packed, mask);; i = (i + 1) & mask) {
        const KnownDir& k = knownDirs_[i];
        if (k.cluster == 0) return 0;
        if (k.parent == parent && std::memcmp(k.name, packed, kNameBytes) == 0) return k.cluster;
    }
}

// Bounded, as a walk of a huge tree must not grow it without end; past the
// bound it starts afresh.
constexpr size_t kMaxRemembered = 16384;

void FatFs::makeRoomFor(size_t count) {
    // Kept at most half full, so that a probe ends soon at a free slot.
    size_t slots = std::max<size_t>(64, knownDirs_.size());
    while (slots < 2 * count) slots *= 2;
    // A count of 100 leads from 64 slots to 256, the first doubling that reaches 200; a table
    // already large enough is kept.
    if (slots == knownDirs_.size()) return;
    std::vector<KnownDir> old(slots);
    old.swap(knownDirs_);
    knownCount_ = 0;
    for (const KnownDir& k : old) {
        if (k.cluster != 0) rememberSubdirectory(k.parent, k.name, k.cluster);
    }
}

uint32_t FatFs::rememberSubdirectory(uint32_t parent, const uint8_t* packed, uint32_t cluster) {
    if (knownCount_ >= kMaxRemembered) forgetSubdirectories();
    if (2 * (knownCount_ + 1) > knownDirs_.size()) makeRoomFor(knownCount_ + 1);
    size_t mask = knownDirs_.size() - 1;
    for (size_t i = slotOf(parent, packed, mask);; i = (i + 1) & mask) {
        KnownDir& k = knownDirs_[i];
        if (k.cluster == 0) {
            k.parent = parent;
            k.cluster = cluster;
            std::memcpy(k.name, packed, kNameBytes);
            ++knownCount_;
            return cluster;
        }
        // The first of two equal names wins, as in find.
        if (k.parent == parent && std::memcmp(k.name, packed, kNameBytes) == 0) return k.cluster;
    }
}

int FatFs::resolveDir(const PathParts& parts, size_t count, uint32_t& dir) {
    dir = 0;
    size_t same = 0;
    while (same < count && same < lastParts_.size() && parts[same] == lastParts_[same]) ++same;
    // After A\B\C a request for A\B\D has two parts in common and starts at B's cluster.
    if (same > 0) dir = lastDirs_[same - 1];
    // Cut before the walk, so that a failure part-way leaves only parts whose clusters were
    // reached.
    lastParts_.resize(same);
    lastDirs_.resize(same);
    for (size_t i = same; i < count; ++i) {
        uint8_t packed[kNameBytes];
        if (!packName(parts[i], packed)) return kErrPathNotFound;
        uint32_t parent = dir;
        dir = 0;
        if (siblingAt_ < siblings_.size()) {
            const KnownDir& next = siblings_[siblingAt_];
            if (next.parent == parent && std::memcmp(next.name, packed, kNameBytes) == 0)
                dir = next.cluster;
        }
        if (dir == 0) dir = knownSubdirectory(parent, packed);
        if (dir == 0) {
            if (int err = scratch_.load(*disk_, fat_, g_, parent); err != 0) return err;
            long at = scratch_.find(packed);
            if (at < 0) return kErrPathNotFound;
            const uint8_t* e = scratch_.entry(static_cast<size_t>(at));
            if ((e[kEntAttr] & 0x10) == 0) return kErrPathNotFound;
            dir = firstCluster(e, g_.type);
            // A subdirectory always has a cluster of its own.
            if (!isDataCluster(g_, dir)) return kErrPathNotFound;
            rememberSubdirectories(scratch_);
        }
        lastParts_.push_back(parts[i]);
        lastDirs_.push_back(dir);
    }
    return 0;
}

void FatFs::rememberSubdirectories(const Directory& dir) {
    siblings_.clear();
    siblingAt_ = 0;
    // Room made once for a large directory, not by doubling as it fills.
    makeRoomFor(std::min(knownCount_ + dir.entryCount(), kMaxRemembered));
    for (size_t i = 0; i < dir.entryCount(); ++i) {
        const uint8_t* e = dir.entry(i);
        if (isEndEntry(e)) break;
        if (isFreeEntry(e) || isLongNameEntry(e) || (e[kEntAttr] & 0x18) != 0x10) continue;
        uint32_t cluster = firstCluster(e, g_.type);
        if (!isDataCluster(g_, cluster) || e[kEntName] == '.') continue;
        uint8_t packed[kNameBytes];
        for (size_t k = 0; k < kNameBytes; ++k)
            packed[k] = static_cast<uint8_t>(names::dosUpper(static_cast<char>(e[kEntName + k])));
        uint32_t known = rememberSubdirectory(dir.first(), packed, cluster);
        if (siblings_.size() >= kMaxRemembered) continue;
        KnownDir& sibling = siblings_.emplace_back();
        sibling.parent = dir.first();
        sibling.cluster = known;
        std::memcpy(sibling.name, packed, kNameBytes);
    }
}

int FatFs::locate(const PathParts& path, Located& out) {
    out.index = -1;
    if (path.empty()) return kErrFileNotFound;
    uint32_t dir = 0;
    if (int err = resolveDir(path, path.size() - 1, dir); err != 0) return err;
    if (int err = out.dir->load(*disk_, fat_, g_, dir); err != 0) return err;
    if (!packName(path.back(), out.packed)) return kErrFileNotFound;
    out.index = out.dir->find(out.packed);
    return 0;
}

int FatFs::locateKept(const PathParts& path, Located& out) {
    out.index = -1;
    out.dir = &kept_;
    if (path.empty()) return kErrFileNotFound;
    uint32_t dir = 0;
    if (int err = resolveDir(path, path.size() - 1, dir); err != 0) return err;
    // Any write since, whoever made it, may have changed these bytes on
    // the disk: the count says whether one came.
    if (!keptValid_ || kept_.first() != dir || keptAt_ != disk_->writesAsked()) {
        keptValid_ = false;
        if (int err = kept_.load(*disk_, fat_, g_, dir); err != 0) return err;
        keptValid_ = true;
        keptAt_ = disk_->writesAsked();
    }
    if (!packName(path.back(), out.packed)) return kErrFileNotFound;
    out.index = kept_.find(out.packed);
    return 0;
}

uint32_t FatFs::nowStamp(int& tenths) const {
    DosTime time = getTime();
    // DOS times count in steps of two seconds, so the odd second goes here: second 37 with 45
    // hundredths gives 145, and the range is 0 to 199.
    tenths = (time.second % 2) * 100 + time.hundredths;
    return dosStamp(getDate(), time);
}

void FatFs::noteClosed(const EntryRef& ref) {
    auto it = open_.find(ref);
    // The same entry can be noted open several times. The last close erases it, as isOpen asks
    // only whether it is there.
    if (it != open_.end() && --it->second == 0) open_.erase(it);
}

}  // namespace platform::fat
