/*
 * Serves file and directory requests on a FAT volume by translating paths into directory entries
 * through the shared FatFs. Reading calls locate an entry, check its attributes and return data or
 * a FatFile. Changing calls come in pairs: an outer method runs an inner one that starts with
 * beginWrite, then calls settle whether or not the inner one succeeded. New files come from
 * startWriting or startRestoring, which both build their entry in makeNewEntry. Entry changes are
 * made in the loaded Directory first and reach the disk through writeRun or writeEntry, so the
 * order of those calls decides what a failure leaves behind.
 */
#include "platform/fat/FatVolume.h"

#include <cstdio>
#include <cstring>

#include "platform/base/DosErrors.h"
#include "platform/fat/Bytes.h"
#include "platform/fat/DirEntry.h"
#include "platform/fat/FatFile.h"
#include "platform/names/CodePage.h"
#include "platform/names/LongNames.h"
#include "platform/names/ShortNames.h"

namespace platform::fat {
namespace {

constexpr uint8_t kDirectoryBit = 0x10;
constexpr uint8_t kReadOnlyBit = 0x01;

// DOS error 5 for an entry that cannot be written, replaced or deleted.
int refuseChange(const FatFs& fs, const Located& at) {
    // The caller must have found an entry: a negative index would become a huge one in the cast.
    const uint8_t* e = at.dir->entry(static_cast<size_t>(at.index));
    if (e[kEntAttr] & (kDirectoryBit | kReadOnlyBit)) return kErrAccessDenied;
    // An open file is known by its directory's first cluster and its entry index, the same pair
    // that open and startWriting give to FatFile.
    if (fs.isOpen({at.dir->first(), static_cast<size_t>(at.index)})) return kErrAccessDenied;
    return 0;
}

}  // namespace

std::string FatVolume::diskIdentity() const {
    const Geometry& g = fs_->geometry();
    // Indexed by the value of g.type, so the order here must match that of FatType.
    static constexpr const char* kTypes[] = {"FAT12", "FAT16", "FAT32"};
    std::string text = std::string(kTypes[static_cast<size_t>(g.type)]) + " volume ";
    if (g.hasSerial) {
        // Four digits, a dash, four digits and the closing zero fill the ten bytes exactly.
        // Leading zeros are kept: 0x00120A0B gives 0012-0A0B.
        char serial[10];
        std::snprintf(serial, sizeof serial, "%04X-%04X", g.serial >> 16, g.serial & 0xFFFF);
        text += serial;
    } else {
        text += "without serial number";
    }
    if (partition_ != 0) text += ", partition " + std::to_string(partition_);
    return text;
}

// Resolves the directory, reports its key, then takes the entries from the remembered listing or
// from disk. Remembered listings hold the unfiltered entries, so the filter is applied to the
// result and not while reading.
int FatVolume::list(const ListRequest& request, std::vector<VolumeEntry>& out) {
    const PathParts& dirPath = request.dir;
    FolderKey* key = request.key;
    // A default-made filter tests as false, which the code below takes as "keep everything" and so
    // skips the calls per entry.
    static const EntryFilter kEverything;
    const EntryFilter& keep = request.keep != nullptr ? *request.keep : kEverything;
    out.clear();
    // Cleared before anything can fail, so that a caller does not see the key of an earlier
    // listing after an error.
    if (key != nullptr) *key = FolderKey{};
    uint32_t first = 0;
    if (int err = fs_->resolveDir(dirPath, dirPath.size(), first); err != 0) return err;
    if (key != nullptr) {
        // A damaged entry may name the FAT32 root by its cluster.
        const Geometry& g = fs_->geometry();
        uint32_t node = first == 0 && g.type == FatType::fat32 ? g.rootCluster : first;
        *key = FolderKey{0, node, true};
    }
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
    // Filtering comes after readListing, which may already have remembered the full list.
    // Filtering earlier would give later callers a shortened directory.
    if (keep) std::erase_if(out, [&keep](const VolumeEntry& e) { return !keep(e); });
    return 0;
}

// Only announces reads, so each failure ends it silently; the listing itself reports the error
// later.
void FatVolume::willList(const PathParts& dirPath, SearchReads reads) {
    (void)reads;
    uint32_t first = 0;
    if (fs_->resolveDir(dirPath, dirPath.size(), first) != 0) return;
    const Geometry& g = fs_->geometry();
    VolumeWindow& disk = fs_->disk();
    // The root of FAT12 and FAT16 is a fixed area outside the clusters, so it has no chain to
    // follow and is announced as one range.
    if (first == 0 && g.type != FatType::fat32) {
        disk.willRead(g.rootOffset, size_t{g.rootEntries} * kEntryBytes);
        return;
    }
    std::vector<uint32_t> clusters;
    // Rounded up, so that a directory of the greatest size still fits when its bytes do not fill
    // the last cluster. The limit also bounds the walk along a chain that loops.
    size_t limit = (kMaxDirectoryEntries * kEntryBytes + g.clusterBytes - 1) / g.clusterBytes;
    if (fs_->fat().chain(first == 0 ? g.rootCluster : first, clusters, limit) != 0) return;
    // One range for each run of clusters that follow each other on disk.
    for (size_t i = 0; i < clusters.size();) {
        // Clusters 5, 6, 7, 10 give two ranges: j stops at 3 for a range of three clusters, then i
        // = 3 gives a range of one.
        size_t j = i + 1;
        while (j < clusters.size() && clusters[j] == clusters[j - 1] + 1) ++j;
        disk.willRead(clusterOffset(g, clusters[i]), (j - i) * size_t{g.clusterBytes});
        i = j;
    }
}

// Turns the raw 32-byte entries into VolumeEntry values, in disk order. It appends to out, which
// list has emptied.
int FatVolume::readListing(uint32_t first, std::vector<VolumeEntry>& out) {
    Directory& dir = fs_->listingScratch();
    if (int err = dir.load(fs_->disk(), fs_->fat(), fs_->geometry(), first); err != 0) return err;
    out.reserve(dir.entryCount());
    for (size_t i = 0; i < dir.entryCount(); ++i) {
        const uint8_t* e = dir.entry(i);
        // The end mark closes the directory: whatever lies in the slots after it is not an entry.
        if (isEndEntry(e)) break;
        if (isFreeEntry(e) || isLongNameEntry(e)) continue;
        // Made in place: a move per entry costs as much as the name itself.
        VolumeEntry& v = out.emplace_back();
        // Eight name characters, a dot and three of extension make 12. No closing zero is needed,
        // since assign is given the length.
        char name[12];
        v.name.assign(name, entryNameChars(e, name));
        v.attr = e[kEntAttr];
        // A directory is listed with size 0 whatever its size field holds.
        v.size = (v.attr & kDirectoryBit) ? 0 : load32(e + kEntSize);
        v.time = writeStamp(e);
    }
    // Only large directories are worth keeping: rebuilding a small listing
    // costs less than copying it into the cache.
    constexpr size_t kWorthRemembering = 256;
    if (out.size() >= kWorthRemembering) fs_->rememberListing(first, out);
    return 0;
}

// Reading is handled here without beginWrite or settle; the other modes go to openForWriting. out
// is set only on success.
int FatVolume::open(const PathParts& path, OpenMode mode, std::unique_ptr<VolumeFile>& out) {
    if (mode != OpenMode::read) return openForWriting(path, mode, out);
    Located at;
    if (int err = fs_->locate(path, at); err != 0) return err;
    if (at.index < 0) return kErrFileNotFound;
    auto index = static_cast<size_t>(at.index);
    const uint8_t* e = at.dir->entry(index);
    if (e[kEntAttr] & kDirectoryBit) return kErrAccessDenied;
    out = std::make_unique<FatFile>(fs_, EntryRef{at.dir->first(), index}, e);
    return 0;
}

int FatVolume::openForWriting(const PathParts& path, OpenMode mode,
                              std::unique_ptr<VolumeFile>& out) {
    int result = startWriting(path, mode, out);
    fs_->settle();
    return result;
}

// Uses locateKept, as removeEntry does, so the directory may come from the one FatFs keeps. A
// directory counts as not found here, where open answers access denied.
int FatVolume::identify(const PathParts& path, FileIdentity& out) {
    Located at;
    if (int err = fs_->locateKept(path, at); err != 0) return err;
    if (at.index < 0) return kErrFileNotFound;
    auto index = static_cast<size_t>(at.index);
    const uint8_t* e = at.dir->entry(index);
    if (e[kEntAttr] & kDirectoryBit) return kErrFileNotFound;
    std::u16string longName;
    out.shortName = entryName(e);
    out.longName = at.dir->longNameOf(index, longName) ? names::toUtf8(longName) : "";
    out.attr = e[kEntAttr];
    out.time = writeStamp(e);
    out.detail = entryDetail(e);
    return 0;
}

namespace {

// The long name as units when it can be one at all.
bool usableLongName(const std::string& longName, std::u16string& units) {
    return !longName.empty() && names::toUtf16(longName, units) && names::isValidLongName(units);
}

}  // namespace

// False has more than one meaning: the name may be taken, unusable as a long name, or its
// directory could not be reached. Only true says that the name can be used.
bool FatVolume::longNameFree(const PathParts& path, const std::string& longName) {
    std::u16string units;
    if (!usableLongName(longName, units)) return false;
    Located at;
    if (fs_->locate(path, at) != 0) return false;
    return !at.dir->nameTaken(units);
}

// Creates the file and hands it the attributes, time and detail to apply through finishWith. With
// Takes::everything the long name is restored too and an existing file is not replaced; otherwise
// this is a plain create under the last part of path.
int FatVolume::createAs(const PathParts& path, const FileIdentity& identity, Takes takes,
                        std::unique_ptr<VolumeFile>& out, std::string& madeName) {
    madeName.clear();
    FatFile::Finish finish;
    finish.stamp = identity.time;
    finish.everything = takes == Takes::everything;
    // Drops the directory bit, the volume label bit and the two top bits, which a file's entry
    // must not take over: 0x31 becomes 0x21.
    finish.attr = static_cast<uint8_t>(identity.attr & ~(kDirectoryBit | 0x08 | 0xC0));
    finish.detail = identity.detail;
    int result = 0;
    if (finish.everything) {
        result = startRestoring(path, identity.longName, out, madeName);
    } else {
        result = startWriting(path, OpenMode::create, out);
        if (result == 0) madeName = path.back();
    }
    // The cast holds because both start functions put a FatFile into out whenever they return 0.
    if (result == 0) static_cast<FatFile&>(*out).finishWith(std::move(finish));
    fs_->settle();
    return result;
}

int FatVolume::startRestoring(const PathParts& path, const std::string& longName,
                              std::unique_ptr<VolumeFile>& out, std::string& madeName) {
    if (int err = fs_->beginWrite(); err != 0) return err;
    Located at;
    int err = fs_->locate(path, at);
    // An absent last name is no error from locate but a negative index. This error, for a path
    // that has parts, is therefore reported as a missing path.
    if (err == kErrFileNotFound && !path.empty()) return kErrPathNotFound;
    if (err != 0) return err;
    std::u16string units;
    // A long name that is invalid or already used is dropped. The file then gets its 8.3 name
    // alone, provided that name is free.
    if (!usableLongName(longName, units) || at.dir->nameTaken(units)) units.clear();
    if (at.index >= 0) {
        // Never over another file: the long name gets an 8.3 name of its own.
        if (units.empty()) return kErrAccessDenied;
        names::AliasBasis basis = names::aliasBasis(longName);
        bool found = false;
        // Tries tails 1 to 999999 until an alias packs and is free. packName writes into
        // at.packed, so the alias that ends the loop is the one makeNewEntry uses.
        for (int tail = 1; !found && tail < 1000000; ++tail) {
            std::string alias = names::aliasWithTail(basis, tail);
            std::u16string aliasUnits;
            found = packName(alias, at.packed) &&
                    names::toUtf16(names::toUtf8(alias), aliasUnits) &&
                    !at.dir->nameTaken(aliasUnits);
        }
        if (!found) return kErrAccessDenied;
    }
    size_t slot = 0;
    madeName = entryName(at.packed);
    if (int e2 = makeNewEntry(at, units, slot); e2 != 0) return e2;
    auto file = std::make_unique<FatFile>(fs_, EntryRef{at.dir->first(), slot}, at.dir->entry(slot),
                                          OpenMode::create);
    if (int e2 = file->error(); e2 != 0) return e2;
    out = std::move(file);
    return 0;
}

// Needs at.packed filled in and longName either empty or already checked. On success slot is the
// index of the 8.3 entry, which is the one a FatFile must refer to.
int FatVolume::makeNewEntry(Located& at, const std::u16string& longName, size_t& slot) {
    int tenths = 0;
    uint32_t stamp = fs_->nowStamp(tenths);
    if (!longName.empty()) {
        // Rounded up: with 13 units to a part, a name of 20 units gives 32 / 13 = 2 parts, and
        // with the short entry a run of 3 slots.
        size_t parts = (longName.size() + kLfnUnits - 1) / kLfnUnits;
        size_t first = 0;
        int err = at.dir->claimRun(parts + 1, first);
        if (err == 0) {
            // Each part carries the checksum of the 8.3 name, which ties it to the short entry. It
            // must be taken from the final at.packed, after any alias was chosen.
            uint8_t sum = shortNameChecksum(at.packed);
            // The part with the name's end comes first, as Windows lays it out.
            for (size_t k = 0; k < parts; ++k)
                makeLongNameEntry(at.dir->entry(first + k), longName, parts - k, sum);
            // With two parts, first holds part 2, first + 1 holds part 1, and the short entry
            // follows directly at first + 2.
            slot = first + parts;
            makeEntry(at.dir->entry(slot), at.packed, 0x20, stamp, tenths);
            return at.dir->writeRun(first, parts + 1);
        }
        // No room for the run: the file comes back under its 8.3 name.
        if (err != kErrAccessDenied) return err;
    }
    if (int err = at.dir->claimSlot(slot); err != 0) return err;
    makeEntry(at.dir->entry(slot), at.packed, 0x20, stamp, tenths);
    return at.dir->writeEntry(slot);
}

int FatVolume::startWriting(const PathParts& path, OpenMode mode,
                            std::unique_ptr<VolumeFile>& out) {
    if (int err = fs_->beginWrite(); err != 0) return err;
    Located at;
    int err = fs_->locate(path, at);
    if (err == kErrFileNotFound && !path.empty())
        return mode == OpenMode::create ? kErrPathNotFound : err;
    if (err != 0) return err;
    // Append needs an existing file, so it stops before the code that would make a new entry.
    if (at.index < 0 && mode == OpenMode::append) return kErrFileNotFound;
    if (at.index >= 0) {
        if (int refused = refuseChange(*fs_, at); refused != 0) return refused;
    } else {
        size_t slot = 0;
        if (int e2 = makeNewEntry(at, {}, slot); e2 != 0) return e2;
        // From here a new entry is treated like one that was found, and the FatFile is built the
        // same way for both.
        at.index = static_cast<long>(slot);
    }
    auto index = static_cast<size_t>(at.index);
    auto file = std::make_unique<FatFile>(fs_, EntryRef{at.dir->first(), index},
                                          at.dir->entry(index), mode);
    // A constructor cannot return an error, so it is fetched here; out stays untouched when there
    // is one.
    if (int e2 = file->error(); e2 != 0) return e2;
    out = std::move(file);
    return 0;
}

int FatVolume::remove(const PathParts& path) {
    bool entryWritten = false;
    int result = removeEntry(path, entryWritten);
    fs_->settle();
    // The kept directory changed only in the entry written; the FAT,
    // FSInfo and clean-shutdown writes lie outside every directory. A
    // change that did not reach the disk leaves memory and disk apart.
    if (entryWritten)
        fs_->keptStillRight();
    else
        fs_->forgetKept();
    return result;
}

// Checks first, then frees the entry, then the clusters. entryWritten turns true once the entry
// has reached the disk and stays so if freeing the clusters fails, which tells remove whether the
// kept directory still matches.
int FatVolume::removeEntry(const PathParts& path, bool& entryWritten) {
    if (int err = fs_->beginWrite(); err != 0) return err;
    Located at;
    if (int err = fs_->locateKept(path, at); err != 0) return err;
    if (at.index < 0) return kErrFileNotFound;
    if (int refused = refuseChange(*fs_, at); refused != 0) return refused;
    auto index = static_cast<size_t>(at.index);
    uint8_t* e = at.dir->entry(index);
    uint32_t first = firstCluster(e, fs_->geometry().type);
    // A damaged chain stays as it is, its entry with it: freeing it would
    // free clusters that another file or folder still uses.
    if (isDataCluster(fs_->geometry(), first)) {
        if (int err = fs_->fat().checkChain(first); err != 0) return err;
    }
    // The long name goes with the entry, in one write where the run lies
    // in one piece; the clusters are freed only once the entry is gone.
    size_t from = at.dir->markLongNameFree(index);
    e[kEntName] = kEntryFree;
    // Covers the long-name entries and the short one: from = 5 and index = 7 write 3 entries.
    if (int err = at.dir->writeRun(from, index - from + 1); err != 0) return err;
    entryWritten = true;
    if (isDataCluster(fs_->geometry(), first)) {
        if (int err = fs_->fat().freeChain(first); err != 0) return err;
    }
    return fs_->fat().flush();
}

// The path is only checked for existence. The sync itself covers the whole disk, not just this
// file.
int FatVolume::sync(const PathParts& path) {
    Located at;
    if (int err = fs_->locate(path, at); err != 0) return err;
    if (at.index < 0) return kErrFileNotFound;
    return fs_->disk().sync();
}

int FatVolume::rename(const PathParts& from, const PathParts& to) {
    int result = renameEntry(from, to);
    // Done after failures too, since a rename can fail with part of its changes already made.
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
    // Only an open file is refused here. The read-only and directory bits do not stop a rename
    // within the same directory.
    if (fs_->isOpen({at.dir->first(), index})) return kErrAccessDenied;
    // Must come before the uses of to.size() - 1, which would wrap around for an empty path.
    if (to.empty()) return kErrPathNotFound;
    uint32_t toDir = 0;
    if (int err = fs_->resolveDir(to, to.size() - 1, toDir); err != 0) return err;
    uint8_t packed[kNameBytes];
    if (!packName(to.back(), packed)) return kErrPathNotFound;
    if (toDir != at.dir->first()) {
        // at.packed now carries the new name into moveEntry, while at.index still points at the
        // old entry.
        std::memcpy(at.packed, packed, kNameBytes);
        return moveEntry(at, to);
    }
    if (at.dir->find(packed) >= 0) return kErrAccessDenied;
    // The old long name does not fit the new 8.3 name, so its entries are freed and written in the
    // same run as the renamed one.
    size_t run = at.dir->markLongNameFree(index);
    std::memcpy(at.dir->entry(index) + kEntName, packed, kNameBytes);
    return at.dir->writeRun(run, index - run + 1);
}

int FatVolume::moveEntry(Located& from, const PathParts& to) {
    auto index = static_cast<size_t>(from.index);
    uint8_t moved[kEntryBytes];
    // Copied before the old entry is marked free, so that attributes, size, times and first
    // cluster move along unchanged. The file's data stays where it is.
    std::memcpy(moved, from.dir->entry(index), kEntryBytes);
    if (moved[kEntAttr] & kDirectoryBit) return kErrAccessDenied;  // DOS moves no directories
    uint32_t toDir = 0;
    if (int err = fs_->resolveDir(to, to.size() - 1, toDir); err != 0) return err;
    Directory target;
    if (int err = target.load(fs_->disk(), fs_->fat(), fs_->geometry(), toDir); err != 0)
        return err;
    if (target.find(from.packed) >= 0) return kErrAccessDenied;
    size_t slot = 0;
    // The slot is claimed while the source is still intact, so a full target directory fails
    // without losing the file.
    if (int err = target.claimSlot(slot); err != 0) return err;
    // The old entry goes before the new one is written: in between the
    // clusters are lost, never claimed by two entries.
    size_t run = from.dir->markLongNameFree(index);
    from.dir->entry(index)[kEntName] = kEntryFree;
    if (int err = from.dir->writeRun(run, index - run + 1); err != 0) return err;
    std::memcpy(moved + kEntName, from.packed, kNameBytes);
    std::memcpy(target.entry(slot), moved, kEntryBytes);
    return target.writeEntry(slot);
}

}  // namespace platform::fat
