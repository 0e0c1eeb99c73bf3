// A drive (or the working directory) on a host directory. Every path is
// resolved one component at a time from the root's descriptor with
// O_NOFOLLOW, so nothing reaches outside the root: no "..", no symbolic
// link. Entries are listed sorted by 8.3 name.
#pragma once

#include <memory>
#include <string>

#include "platform/base/Volume.h"
#include "platform/host/DirHandles.h"
#include "platform/host/Fd.h"
#include "platform/host/NameCache.h"
#include "platform/host/ReadAhead.h"

namespace platform::host {

class HostVolume final : public Volume {
  public:
    HostVolume(Fd root, std::string hostRoot);
    using Volume::list;
    // With byName, only the entries it admits are asked of the host (status,
    // attribute byte) and offered to keep.
    int list(const ListRequest& request, std::vector<VolumeEntry>& out) override;
    int open(const PathParts& path, OpenMode mode, std::unique_ptr<VolumeFile>& out) override;
    int identify(const PathParts& path, FileIdentity& out) override;
    int createAs(const PathParts& path, const FileIdentity& identity, Takes takes,
                 std::unique_ptr<VolumeFile>& out, std::string& madeName) override;
    bool longNameFree(const PathParts& path, const std::string& longName) override;
    // "host folder on device MAJOR:MINOR, inode N": the root's.
    std::string diskIdentity() const override;
    int remove(const PathParts& path) override;
    // fsync of the file, then of its directory.
    int sync(const PathParts& path) override;
    int rename(const PathParts& from, const PathParts& to) override;
    // One rename(2): to holds either its old file or the new one, whenever
    // the program stops. DOS's rules for to stand (a read-only file or a
    // directory there: error 5).
    int replace(const PathParts& from, const PathParts& to) override;
    // The announced directories are read ahead in parallel; the folder
    // handles the walk keeps are trusted between its beginning and end.
    void walkBegins() override {
        removals_ = RemovalBatch{};
        host::walkBegins();
    }
    void willList(const PathParts& dir, SearchReads reads) override {
        host::walkBegins();
        readAhead_.announce(dir, reads);
    }
    void walkEnds() override {
        removals_ = RemovalBatch{};
        readAhead_.stop();
        host::walkEnds();
        names_.handles.clear();
    }
    // The root as an absolute host path without symbolic links.
    const std::string& hostRoot() const { return hostRoot_; }

  private:
    // rename, or with replacing, replace.
    int move(const PathParts& from, const PathParts& to, bool replacing);
    // A directory opened for a caller: its own descriptor, or one the
    // thread's walk handles keep, open for as long as the caller holds it.
    struct OpenDir {
        Fd owned;
        std::shared_ptr<const Fd> held;
        uint64_t generation = 0;  // walkGeneration() before it was opened
        int get() const { return held ? held->get() : owned.get(); }
    };
    // Opens the directory named by the first depth parts of path (O_PATH, or
    // for reading when forReading: then always a descriptor of its own).
    // Returns a DOS error. Safe on any thread with its own names cache.
    int openDirectory(const PathParts& path, size_t depth, OpenDir& out, bool forReading,
                      NameCache& names) const;
    // Opens the folder dosName of parent with flags. Returns a DOS error.
    static int openComponent(int parent, const std::string& dosName, int flags, NameCache& names,
                             Fd& out);
    // The listing of dir as list delivers it, as far as out.reads asks; safe
    // on any thread with its own cache.
    void listInto(const PathParts& dir, NameCache& names, Snapshot& out) const;
    // The entries of the open directory dirFd into out as far as out asks,
    // all of them, or (listPicked) those out.byName admits, the others only
    // named. Return an errno, or listPicked kListWhole when the directory
    // changed under it.
    static int listWhole(int dirFd, Snapshot& out);
    static int listPicked(int dirFd, Snapshot& out);
    int findEntry(int dirFd, const std::string& dosName, HostName& found, struct stat& st,
                  bool* fromTable = nullptr);
    // Removals one after another in one folder of a walk, by the names its
    // listing gave: the folder's status is read at the first and then once
    // for every kRemovalBatch of them; each file's own status is read at
    // every removal.
    struct RemovalBatch {
        PathParts dir;           // the folder's parts
        int dirFd = -1;          // the walk's descriptor of it, kept by the walk
        struct stat dirStat {};  // as read at the batch's check
        uint64_t changes = 0;    // hostChanges() after the batch's last removal
        size_t left = 0;         // removals before the folder is checked again
    };
    // findEntry for a removal from the folder dirFd of path; lent: dirFd is
    // a handle the walk keeps.
    int findForRemoval(const PathParts& path, int dirFd, bool lent, HostName& found,
                       struct stat& st, bool& fromTable);
    int openExisting(int dirFd, const HostName& entry, int flags, std::unique_ptr<VolumeFile>& out);
    int createNew(int dirFd, const std::string& dosName, std::unique_ptr<VolumeFile>& out);
    // The 8.3 name the directory gives the entry hostName ("" when none);
    // false when the directory could not be read.
    static bool shortNameIn(int dirFd, const std::string& hostName, std::string& shortName);

    Fd root_;
    std::string hostRoot_;
    NameCache names_;
    RemovalBatch removals_;
    ReadAhead readAhead_;  // last: its workers stop before the rest goes
};

// Opens the host directory hostPath as a volume. Returns nullptr and sets
// problem to one line when it is missing or not a directory.
std::unique_ptr<HostVolume> openHostVolume(const std::string& hostPath, std::string& problem);

// The name a new file gets for dosName: a valid 8.3 name as written, a
// longer base or extension cut to 8 and 3 characters as DOS does. Empty
// when the name holds a character DOS refuses.
std::string newFileName(const std::string& dosName);

}  // namespace platform::host
