// A drive held in memory, for tests: a Volume over maps that a test fills
// and reads directly. It keeps what the drive interface promises and
// nothing more: entries found case-insensitively by 8.3 or long name,
// "." and ".." first below the root, DOS error numbers, hints that change
// nothing. It lives beside the tests, built on platform/Volume.h alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Volume.h"

namespace testsupport {

// One entry of a memory folder.
struct MemoryEntry {
    std::string longName;  // empty when the 8.3 name is the whole name
    uint8_t attr = 0x20;
    uint32_t time = 0;  // packed DOS date << 16 | time
    std::string bytes;  // a file's content
};

// What the drive holds: its folders by their path of upper-case 8.3 names
// joined with backslashes ("" is the root), each folder's entries by 8.3
// name. It outlives the volumes opened on it, as a disk outlives a mount.
struct MemoryDisk {
    struct Folder {
        uint32_t time = 0;  // what "." shows
        uint64_t node = 0;  // the folder's FolderKey
        std::map<std::string, MemoryEntry> entries;
    };
    std::map<std::string, Folder> folders{{"", Folder{}}};
    uint32_t now = 0;  // the time stamp of what the drive writes
    uint64_t nextNode = 1;

    // Adds a folder (its parents must be there) or a file; path is 8.3
    // names joined with backslashes.
    void addFolder(const std::string& path, uint32_t time, const std::string& longName = {});
    void addFile(const std::string& path, const MemoryEntry& entry);
};

class MemoryVolume final : public platform::Volume {
  public:
    explicit MemoryVolume(MemoryDisk& disk) : disk_(disk) {}
    using Volume::list;
    int list(const ListRequest& request, std::vector<platform::VolumeEntry>& out) override;
    int open(const platform::PathParts& path, platform::OpenMode mode,
             std::unique_ptr<platform::VolumeFile>& out) override;
    int identify(const platform::PathParts& path, platform::FileIdentity& out) override;
    int createAs(const platform::PathParts& path, const platform::FileIdentity& identity,
                 platform::Takes takes, std::unique_ptr<platform::VolumeFile>& out,
                 std::string& madeName) override;
    bool longNameFree(const platform::PathParts& path, const std::string& longName) override;
    int remove(const platform::PathParts& path) override;
    int sync(const platform::PathParts& path) override;
    // Files only: a folder is not moved (DOS error 5).
    int rename(const platform::PathParts& from, const platform::PathParts& to) override;

  private:
    MemoryDisk& disk_;
};

}  // namespace testsupport
