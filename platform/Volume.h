// The narrow contract under the DOS file services: one Volume per drive (and
// one for the working directory), either a host directory or a FAT image.
// Paths arrive as components below the volume root, already split at
// backslashes with "." and ".." resolved; each component is an 8.3 name or,
// on host volumes, a host name. The volume finds entries case-insensitively.
// Errors are DOS error numbers (0 for success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace platform {

using PathParts = std::vector<std::string>;

struct VolumeEntry {
    std::string name;  // 8.3 name, upper case ("." and ".." as themselves)
    uint8_t attr = 0;
    int64_t size = 0;
    uint32_t time = 0;  // packed DOS date << 16 | time
    // The entry's long (host) name in code page 437 when it is not name;
    // empty otherwise. A search without wildcards finds the entry by it.
    std::string longName;
};

// What a directory is on its volume, whatever path reaches it: the device
// and inode of a host directory, the first cluster of an image directory.
// Two paths of one volume name the same directory exactly when their keys
// are equal.
struct FolderKey {
    uint64_t device = 0;
    uint64_t node = 0;
    bool known = false;  // false: the volume could not tell
    // True when the key means the same on every volume (a host device and
    // inode: two drives may map one host directory); false when it means
    // something only on its own volume (a cluster number).
    bool global = false;
    bool operator==(const FolderKey&) const = default;
};

class VolumeFile {
  public:
    virtual ~VolumeFile() = default;
    virtual int read(void* buffer, size_t count, size_t& got) = 0;
    virtual int write(const void* buffer, size_t count, size_t& put) = 0;
    virtual int close() = 0;
};

enum class OpenMode { read, create, append };

class Volume {
  public:
    virtual ~Volume() = default;
    // Entries of a directory in search order: "." and ".." first except in
    // the root, then the volume's own order. When key is given it gets the
    // directory's FolderKey.
    virtual int list(const PathParts& dir, std::vector<VolumeEntry>& out,
                     FolderKey* key = nullptr) = 0;
    // list, keeping only the entries keep() admits (all of them for an
    // empty keep), in the same order. A volume that holds a large listing already overrides it to
    // copy no more than what a search takes from it.
    using EntryFilter = std::function<bool(const VolumeEntry&)>;
    virtual int listMatching(const PathParts& dir, const EntryFilter& keep,
                             std::vector<VolumeEntry>& out, FolderKey* key = nullptr) {
        int err = list(dir, out, key);
        if (keep) std::erase_if(out, [&keep](const VolumeEntry& e) { return !keep(e); });
        return err;
    }
    // listMatching for a search whose caller reads only what reads names of
    // each file (see SearchReads); a volume that gains nothing by asking less
    // lists everything.
    virtual int listFor(const PathParts& dir, const EntryFilter& keep, SearchReads reads,
                        std::vector<VolumeEntry>& out, FolderKey* key = nullptr) {
        (void)reads;
        return listMatching(dir, keep, out, key);
    }
    // create makes a new empty file or truncates an existing one; append
    // opens an existing file for writing at its end.
    virtual int open(const PathParts& path, OpenMode mode, std::unique_ptr<VolumeFile>& out) = 0;
    // The identity of an existing file (DOS error 2 or 3 when there is none).
    virtual int identify(const PathParts& path, FileIdentity& out) = 0;
    // create for a file made from an identity (createBytesAs): the file it
    // gives keeps what takes asks for and puts it on the file at its close;
    // madeName gets the new entry's 8.3 name as soon as it has one.
    virtual int createAs(const PathParts& path, const FileIdentity& identity, Takes takes,
                         std::unique_ptr<VolumeFile>& out, std::string& madeName) = 0;
    // True when the directory of path can take longName for a new entry.
    virtual bool longNameFree(const PathParts& path, const std::string& longName) = 0;
    virtual int remove(const PathParts& path) = 0;
    virtual int rename(const PathParts& from, const PathParts& to) = 0;
    // Renames the file from onto to, replacing a file there. A volume that
    // can do it in one step overrides this, so that to is never missing in
    // between; here to is deleted first (a missing to, DOS error 2, is no
    // failure).
    virtual int replace(const PathParts& from, const PathParts& to) {
        constexpr int kFileNotFound = 2;
        int err = remove(to);
        if (err != 0 && err != kFileNotFound) return err;
        return rename(from, to);
    }
};

}  // namespace platform
