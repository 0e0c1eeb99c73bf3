// A drive on a FAT12, FAT16 or FAT32 volume of a disk image: the Volume
// contract over the on-disk directories, with DOS's error numbers.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/Volume.h"
#include "platform/fat/FatFs.h"

namespace platform::fat {

class FatVolume : public Volume {
  public:
    // partition: the volume's number in the disk's partition table, 0 for a
    // bare volume.
    explicit FatVolume(std::shared_ptr<FatFs> fs, int partition = 0)
        : fs_(std::move(fs)), partition_(partition) {}

    // Entries in on-disk order, "." and ".." where the disk has them, the
    // volume label among them; deleted and long-name entries left out.
    // The key is the directory's first cluster (the root's on FAT32 however
    // it is reached).
    // byName is not needed: an entry's names and the rest come in one read.
    using Volume::list;
    int list(const ListRequest& request, std::vector<VolumeEntry>& out) override;
    int open(const PathParts& path, OpenMode mode, std::unique_ptr<VolumeFile>& out) override;
    int identify(const PathParts& path, FileIdentity& out) override;
    // create, the entry going by the identity's long name as well when it
    // is free: the long-name entries and the short one written at once.
    int createAs(const PathParts& path, const FileIdentity& identity, Takes takes,
                 std::unique_ptr<VolumeFile>& out, std::string& madeName) override;
    bool longNameFree(const PathParts& path, const std::string& longName) override;
    // "FAT32 volume 1A2B-3C4D, partition 1": what the boot sector and the
    // partition table say, which a copy of the image says too.
    std::string diskIdentity() const override;
    // Deletes a file and its long-name entries, then frees its clusters.
    int remove(const PathParts& path) override;
    // The image's writes so far, through to the host's disk.
    int sync(const PathParts& path) override;
    // Renames a file (or a directory, inside its own parent) or moves a file
    // to another directory of the volume.
    int rename(const PathParts& from, const PathParts& to) override;

    // The clusters of an announced directory are fetched together with
    // those of the directories announced before it (Disk::willRead).
    // Nothing is read or reported when dir cannot be found.
    void willList(const PathParts& dir, SearchReads reads) override;

    // The disk the volume lies on.
    const image::VolumeWindow& disk() const { return fs_->disk(); }

  private:
    // The entries of the directory at cluster first read from disk, kept in
    // the FatFs when the directory is large.
    int readListing(uint32_t first, std::vector<VolumeEntry>& out);
    // The writing operations, each followed by the FSInfo settling.
    int openForWriting(const PathParts& path, OpenMode mode, std::unique_ptr<VolumeFile>& out);
    // create or append: the entry (made when new) and the file on it.
    int startWriting(const PathParts& path, OpenMode mode, std::unique_ptr<VolumeFile>& out);
    // createAs with everything: a new entry, never over another file, going
    // by longName too when it is free (then under a new 8.3 name when the
    // one of path is taken).
    int startRestoring(const PathParts& path, const std::string& longName,
                       std::unique_ptr<VolumeFile>& out, std::string& madeName);
    // Makes the new entry for at.packed in a free slot, with the long-name
    // entries of longName (valid and free) before it when there is room.
    int makeNewEntry(Located& at, const std::u16string& longName, size_t& slot);
    int removeEntry(const PathParts& path, bool& entryWritten);
    int renameEntry(const PathParts& from, const PathParts& to);
    // Moves the entry at from into the directory of to, named as to.
    int moveEntry(Located& from, const PathParts& to);

    std::shared_ptr<FatFs> fs_;
    int partition_ = 0;
};

}  // namespace platform::fat
