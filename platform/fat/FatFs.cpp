#include "platform/fat/FatFs.h"

#include <algorithm>
#include <vector>

#include "platform/Clock.h"
#include "platform/DosErrors.h"
#include "platform/fat/Bytes.h"
#include "platform/fat/DirEntry.h"
#include "platform/names/CodePage.h"

namespace platform::fat {
namespace {

constexpr size_t kFsInfoFreeCount = 488;  // 4
constexpr size_t kFsInfoNextFree = 492;   // 4
constexpr uint32_t kUnknown = 0xFFFFFFFF;

}  // namespace

FatFs::FatFs(std::unique_ptr<Disk> disk, const Geometry& geometry)
    : disk_(std::move(disk)), g_(geometry), fat_(*disk_, g_) {}

FatFs::~FatFs() {
    writers_ = 0;
    settle();
    disk_->release();
}

void FatFs::settle() {
    listingValid_ = false;
    if (disk_->readOnly() || writers_ > 0) return;
    uint32_t count = 0;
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

int FatFs::beginWrite() {
    if (disk_->readOnly()) return kErrAccessDenied;
    listingValid_ = false;
    if (fsInfoMarked_ || g_.type != FatType::fat32 || g_.fsInfoOffset == 0) return 0;
    // While the FAT changes, the disk says "unknown" rather than a number
    // that a failure half-way would leave wrong.
    if (int err = writeFsInfo(kUnknown, kUnknown); err != 0) return err;
    fsInfoMarked_ = true;
    return 0;
}

int FatFs::resolveDir(const PathParts& parts, size_t count, uint32_t& dir) {
    constexpr size_t kMaxRemembered = 16384;
    dir = 0;
    std::string key;
    Directory current;
    for (size_t i = 0; i < count; ++i) {
        uint8_t packed[kNameBytes];
        if (!packName(parts[i], packed)) return kErrPathNotFound;
        key.append(reinterpret_cast<const char*>(packed), kNameBytes);
        if (auto it = dirCache_.find(key); it != dirCache_.end()) {
            dir = it->second;
            continue;
        }
        if (int err = current.load(*disk_, fat_, g_, dir); err != 0) return err;
        long at = current.find(packed);
        if (at < 0) return kErrPathNotFound;
        const uint8_t* e = current.entry(static_cast<size_t>(at));
        if ((e[kEntAttr] & 0x10) == 0) return kErrPathNotFound;
        dir = firstCluster(e, g_.type);
        // A subdirectory always has a cluster of its own.
        if (!isDataCluster(g_, dir)) return kErrPathNotFound;
        if (dirCache_.size() >= kMaxRemembered) dirCache_.clear();
        rememberSubdirectories(current, key.substr(0, key.size() - kNameBytes));
    }
    return 0;
}

void FatFs::rememberSubdirectories(const Directory& dir, const std::string& prefix) {
    for (size_t i = 0; i < dir.entryCount(); ++i) {
        const uint8_t* e = dir.entry(i);
        if (isEndEntry(e)) break;
        if (isFreeEntry(e) || isLongNameEntry(e) || (e[kEntAttr] & 0x18) != 0x10) continue;
        uint32_t cluster = firstCluster(e, g_.type);
        if (!isDataCluster(g_, cluster) || e[kEntName] == '.') continue;
        std::string key(prefix.size() + kNameBytes, ' ');
        std::copy(prefix.begin(), prefix.end(), key.begin());
        for (size_t k = 0; k < kNameBytes; ++k)
            key[prefix.size() + k] = codepage::dosUpper(static_cast<char>(e[kEntName + k]));
        dirCache_.emplace(std::move(key),
                          cluster);  // the first of two equal names wins, as in find
    }
}

int FatFs::locate(const PathParts& path, Located& out) {
    out.index = -1;
    if (path.empty()) return kErrFileNotFound;
    uint32_t dir = 0;
    if (int err = resolveDir(path, path.size() - 1, dir); err != 0) return err;
    if (int err = out.dir.load(*disk_, fat_, g_, dir); err != 0) return err;
    if (!packName(path.back(), out.packed)) return kErrFileNotFound;
    out.index = out.dir.find(out.packed);
    return 0;
}

uint32_t FatFs::nowStamp(int& tenths) const {
    DosTime time = getTime();
    tenths = (time.second % 2) * 100 + time.hundredths;
    return dosStamp(getDate(), time);
}

void FatFs::noteClosed(const EntryRef& ref) {
    auto it = open_.find(ref);
    if (it != open_.end() && --it->second == 0) open_.erase(it);
}

}  // namespace platform::fat
