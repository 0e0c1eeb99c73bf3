#include "platform/fat/FatVolume.h"

#include <cstring>

#include "platform/DosErrors.h"
#include "platform/fat/Bytes.h"
#include "platform/fat/DirEntry.h"
#include "platform/fat/FatFile.h"

namespace platform::fat {
namespace {

constexpr uint8_t kDirectoryBit = 0x10;
constexpr uint8_t kReadOnlyBit = 0x01;

// DOS error 5 for an entry that cannot be written, replaced or deleted.
int refuseChange(const FatFs& fs, const Located& at) {
    const uint8_t* e = at.dir.entry(static_cast<size_t>(at.index));
    if (e[kEntAttr] & (kDirectoryBit | kReadOnlyBit)) return kErrAccessDenied;
    if (fs.isOpen({at.dir.first(), static_cast<size_t>(at.index)})) return kErrAccessDenied;
    return 0;
}

}  // namespace

int FatVolume::list(const PathParts& dirPath, std::vector<VolumeEntry>& out) {
    return listMatching(dirPath, nullptr, out);
}

int FatVolume::listMatching(const PathParts& dirPath, const EntryFilter& keep,
                            std::vector<VolumeEntry>& out) {
    out.clear();
    uint32_t first = 0;
    if (int err = fs_->resolveDir(dirPath, dirPath.size(), first); err != 0) return err;
    if (const std::vector<VolumeEntry>* known = fs_->rememberedListing(first)) {
        if (!keep) {
            out = *known;
            return 0;
        }
        for (const VolumeEntry& e : *known) {
            if (keep(e)) out.push_back(e);
        }
        return 0;
    }
    if (int err = readListing(first, out); err != 0) return err;
    if (keep) std::erase_if(out, [&keep](const VolumeEntry& e) { return !keep(e); });
    return 0;
}

int FatVolume::readListing(uint32_t first, std::vector<VolumeEntry>& out) {
    Directory& dir = fs_->listingScratch();
    if (int err = dir.load(fs_->disk(), fs_->fat(), fs_->geometry(), first); err != 0) return err;
    out.reserve(dir.entryCount());
    for (size_t i = 0; i < dir.entryCount(); ++i) {
        const uint8_t* e = dir.entry(i);
        if (isEndEntry(e)) break;
        if (isFreeEntry(e) || isLongNameEntry(e)) continue;
        VolumeEntry v;
        v.name = entryName(e);
        v.attr = e[kEntAttr];
        v.size = (v.attr & kDirectoryBit) ? 0 : load32(e + kEntSize);
        v.time = writeStamp(e);
        out.push_back(std::move(v));
    }
    // Only large directories are worth keeping: rebuilding a small listing
    // costs less than copying it into the cache.
    constexpr size_t kWorthRemembering = 256;
    if (out.size() >= kWorthRemembering) fs_->rememberListing(first, out);
    return 0;
}

int FatVolume::open(const PathParts& path, OpenMode mode, std::unique_ptr<VolumeFile>& out) {
    if (mode != OpenMode::read) return openForWriting(path, mode, out);
    Located at;
    if (int err = fs_->locate(path, at); err != 0) return err;
    if (at.index < 0) return kErrFileNotFound;
    auto index = static_cast<size_t>(at.index);
    const uint8_t* e = at.dir.entry(index);
    if (e[kEntAttr] & kDirectoryBit) return kErrAccessDenied;
    out = std::make_unique<FatFile>(fs_, EntryRef{at.dir.first(), index}, e);
    return 0;
}

int FatVolume::openForWriting(const PathParts& path, OpenMode mode,
                              std::unique_ptr<VolumeFile>& out) {
    int result = startWriting(path, mode, out);
    fs_->settle();
    return result;
}

int FatVolume::startWriting(const PathParts& path, OpenMode mode,
                            std::unique_ptr<VolumeFile>& out) {
    if (int err = fs_->beginWrite(); err != 0) return err;
    Located at;
    int err = fs_->locate(path, at);
    if (err == kErrFileNotFound && !path.empty())
        return mode == OpenMode::create ? kErrPathNotFound : err;
    if (err != 0) return err;
    if (at.index < 0 && mode == OpenMode::append) return kErrFileNotFound;
    if (at.index >= 0) {
        if (int refused = refuseChange(*fs_, at); refused != 0) return refused;
    } else {
        size_t slot = 0;
        if (int e2 = at.dir.claimSlot(slot); e2 != 0) return e2;
        int tenths = 0;
        uint32_t stamp = fs_->nowStamp(tenths);
        makeEntry(at.dir.entry(slot), at.packed, 0x20, stamp, tenths);
        if (int e2 = at.dir.writeEntry(slot); e2 != 0) return e2;
        at.index = static_cast<long>(slot);
    }
    auto index = static_cast<size_t>(at.index);
    auto file =
        std::make_unique<FatFile>(fs_, EntryRef{at.dir.first(), index}, at.dir.entry(index), mode);
    if (int e2 = file->error(); e2 != 0) return e2;
    out = std::move(file);
    return 0;
}

int FatVolume::remove(const PathParts& path) {
    int result = removeEntry(path);
    fs_->settle();
    return result;
}

int FatVolume::removeEntry(const PathParts& path) {
    if (int err = fs_->beginWrite(); err != 0) return err;
    Located at;
    if (int err = fs_->locate(path, at); err != 0) return err;
    if (at.index < 0) return kErrFileNotFound;
    if (int refused = refuseChange(*fs_, at); refused != 0) return refused;
    auto index = static_cast<size_t>(at.index);
    uint8_t* e = at.dir.entry(index);
    uint32_t first = firstCluster(e, fs_->geometry().type);
    // Long name first: a file that lost only its long name is still whole.
    if (int err = at.dir.deleteLongName(index); err != 0) return err;
    e[kEntName] = kEntryFree;
    if (int err = at.dir.writeEntry(index); err != 0) return err;
    if (isDataCluster(fs_->geometry(), first)) {
        if (int err = fs_->fat().freeChain(first); err != 0) return err;
    }
    return fs_->fat().flush();
}

int FatVolume::rename(const PathParts& from, const PathParts& to) {
    int result = renameEntry(from, to);
    fs_->forgetPaths();
    fs_->settle();
    return result;
}

int FatVolume::renameEntry(const PathParts& from, const PathParts& to) {
    if (int err = fs_->beginWrite(); err != 0) return err;
    Located at;
    if (int err = fs_->locate(from, at); err != 0) return err;
    if (at.index < 0) return kErrFileNotFound;
    auto index = static_cast<size_t>(at.index);
    if (fs_->isOpen({at.dir.first(), index})) return kErrAccessDenied;
    if (to.empty()) return kErrPathNotFound;
    uint32_t toDir = 0;
    if (int err = fs_->resolveDir(to, to.size() - 1, toDir); err != 0) return err;
    uint8_t packed[kNameBytes];
    if (!packName(to.back(), packed)) return kErrPathNotFound;
    if (toDir != at.dir.first()) {
        std::memcpy(at.packed, packed, kNameBytes);
        return moveEntry(at, to);
    }
    if (at.dir.find(packed) >= 0) return kErrAccessDenied;
    if (int err = at.dir.deleteLongName(index); err != 0) return err;
    std::memcpy(at.dir.entry(index) + kEntName, packed, kNameBytes);
    return at.dir.writeEntry(index);
}

int FatVolume::moveEntry(Located& from, const PathParts& to) {
    auto index = static_cast<size_t>(from.index);
    uint8_t moved[kEntryBytes];
    std::memcpy(moved, from.dir.entry(index), kEntryBytes);
    if (moved[kEntAttr] & kDirectoryBit) return kErrAccessDenied;  // DOS moves no directories
    uint32_t toDir = 0;
    if (int err = fs_->resolveDir(to, to.size() - 1, toDir); err != 0) return err;
    Directory target;
    if (int err = target.load(fs_->disk(), fs_->fat(), fs_->geometry(), toDir); err != 0)
        return err;
    if (target.find(from.packed) >= 0) return kErrAccessDenied;
    size_t slot = 0;
    if (int err = target.claimSlot(slot); err != 0) return err;
    // The old entry goes before the new one is written: in between the
    // clusters are lost, never claimed by two entries.
    if (int err = from.dir.deleteLongName(index); err != 0) return err;
    from.dir.entry(index)[kEntName] = kEntryFree;
    if (int err = from.dir.writeEntry(index); err != 0) return err;
    std::memcpy(moved + kEntName, from.packed, kNameBytes);
    std::memcpy(target.entry(slot), moved, kEntryBytes);
    return target.writeEntry(slot);
}

}  // namespace platform::fat
