// The state one FAT volume shares between its drive and its open files: the
// disk window, the geometry, the FAT cache, the FSInfo bookkeeping and the
// entries that files hold open.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Volume.h"
#include "platform/fat/BootSector.h"
#include "platform/fat/ClusterOwners.h"
#include "platform/fat/DirEntry.h"
#include "platform/fat/Directory.h"
#include "platform/fat/FatTable.h"
#include "platform/image/VolumeWindow.h"

namespace platform::fat {

using image::VolumeWindow;

// A directory entry's place: its directory's first cluster (0 for the root)
// and its slot. Entries never move, so this names a file while it is open.
using EntryRef = std::pair<uint32_t, size_t>;

// Where a path's last part lives and whether it is there.
// dir is the located's own copy, or the one the volume keeps (locateKept).
struct Located {
    Located() = default;
    Located(const Located&) = delete;
    Located& operator=(const Located&) = delete;
    Directory own;
    Directory* dir = &own;
    uint8_t packed[11] = {};
    long index = -1;  // -1: no such entry
};

class FatFs {
  public:
    FatFs(std::unique_ptr<VolumeWindow> disk, const Geometry& geometry);
    // Writes the FAT still cached and a correct FSInfo, releases the volume.
    ~FatFs();
    FatFs(const FatFs&) = delete;
    FatFs& operator=(const FatFs&) = delete;

    VolumeWindow& disk() { return *disk_; }
    const VolumeWindow& disk() const { return *disk_; }
    const Geometry& geometry() const { return g_; }
    FatTable& fat() { return fat_; }

    // Every writing operation starts here: DOS error 5 on a read-only drive;
    // the map of cluster owners is built at the first; the FSInfo free count
    // is marked unknown while the FAT changes, and a FAT16 or FAT32 volume is
    // marked as not shut down cleanly until the session ends well.
    int beginWrite();
    // How the refusal line of a damaged volume names it.
    void nameImage(std::string name) { imageName_ = std::move(name); }
    // True when the volume was already marked as not shut down cleanly when
    // it was opened (the mark is then left for a disk check to clear).
    bool foundDirty() const { return foundDirty_; }
    // Every writing operation ends here: once no file is open for writing,
    // the FSInfo free count is made right again.
    void settle();
    // First cluster (0: root) of the directory named by the first count
    // parts: DOS error 3 when one is missing or not a directory.
    int resolveDir(const PathParts& parts, size_t count, uint32_t& dir);
    // Loads the directory of path's last part and looks it up: 3 for a bad
    // directory, 2 when the last part cannot be an 8.3 name (nothing found).
    int locate(const PathParts& path, Located& out);
    // As locate, into the one directory the volume keeps from call to call:
    // it is loaded again only when another directory is asked for or a
    // write came in since it was last known right. Whoever changes it in
    // memory and writes the change says so with keptStillRight, or the
    // next call loads it afresh. A remove of many files of one large
    // directory then reads it once, not once a file.
    int locateKept(const PathParts& path, Located& out);
    // The kept directory holds what the disk does after the writes asked
    // so far.
    void keptStillRight() { keptAt_ = disk_->writesAsked(); }
    void forgetKept() { keptValid_ = false; }
    // The current DOS date and time stamp, and the hundredths beside it.
    uint32_t nowStamp(int& tenths) const;

    bool isOpen(const EntryRef& ref) const { return open_.count(ref) != 0; }
    void noteOpen(const EntryRef& ref) { ++open_[ref]; }
    void noteClosed(const EntryRef& ref);
    void noteWriter(int change) { writers_ += change; }
    // A rename may move a directory: the remembered paths are forgotten.
    void forgetPaths();
    // The listing of directory dir as the last list call made it, while no
    // write came in between; nullptr otherwise. The start-up checks look up
    // one marker file after another in the same large directory.
    const std::vector<VolumeEntry>* rememberedListing(uint32_t dir) const {
        return listingValid_ && listingDir_ == dir ? &listing_ : nullptr;
    }
    // A Directory to load listings into, its buffer kept from call to call.
    Directory& listingScratch() { return scratch_; }
    void rememberListing(uint32_t dir, const std::vector<VolumeEntry>& entries) {
        listingDir_ = dir;
        listing_ = entries;
        listingValid_ = true;
    }

  private:
    // Sets or clears the clean-shutdown bit of FAT entry 1 in every copy.
    int markClean(bool clean);
    // Stores the two FSInfo numbers when the sector is a valid FSInfo.
    int writeFsInfo(uint32_t freeCount, uint32_t nextFree);
    // Remembers the first cluster of every subdirectory of dir, so that its
    // siblings need no second load of dir.
    void rememberSubdirectories(const Directory& dir);
    // The first cluster of the subdirectory packed of the directory whose
    // first cluster is parent, when it was remembered; 0 otherwise.
    uint32_t knownSubdirectory(uint32_t parent, const uint8_t* packed) const;
    // Returns the cluster the table now gives the name.
    uint32_t rememberSubdirectory(uint32_t parent, const uint8_t* packed, uint32_t cluster);
    // Grows the table to hold count entries.
    void makeRoomFor(size_t count);
    // Empties the table; the paths resolved last stay known.
    void forgetSubdirectories();

    // Builds the map of cluster owners once and has the FAT keep it.
    int watchOwners();

    std::unique_ptr<VolumeWindow> disk_;
    Geometry g_;
    FatTable fat_;
    std::string imageName_;
    std::unique_ptr<ClusterOwners> owners_;  // built at the first write
    bool fsInfoMarked_ = false;
    bool foundDirty_ = false;   // marked not clean before this session
    bool markedDirty_ = false;  // marked not clean by this session
    int writers_ = 0;           // files open for writing
    std::map<EntryRef, int> open_;
    // First clusters of subdirectories already seen, by their parent's first
    // cluster and their packed name: a walk lists thousands of directories
    // below the same few parents. An open-addressed table of plain records,
    // so that a lookup neither allocates nor chases pointers.
    struct KnownDir {
        uint32_t parent = 0;
        uint32_t cluster = 0;  // 0: the slot is free
        uint8_t name[kNameBytes] = {};
    };
    std::vector<KnownDir> knownDirs_;
    size_t knownCount_ = 0;
    // The parts the last resolveDir walked and the first cluster reached
    // after each: a walk resolves one sibling after another, so most of a
    // path is the one before.
    // The subdirectories of the directory remembered last, in entry order
    // and as the table gives them, and where the walk through them is: a
    // walk lists them in this order, so the next one is found here without
    // a probe of the table.
    std::vector<KnownDir> siblings_;
    size_t siblingAt_ = 0;
    std::vector<std::string> lastParts_;
    std::vector<uint32_t> lastDirs_;
    Directory scratch_;
    Directory kept_;
    bool keptValid_ = false;
    uint64_t keptAt_ = 0;  // the disk's count of writes when kept_ was right
    bool listingValid_ = false;
    uint32_t listingDir_ = 0;
    std::vector<VolumeEntry> listing_;
};

}  // namespace platform::fat
