// One pass over a host directory's entries: the visible ones (files and
// folders), their 8.3 names, and as far as a listing asks their status and
// attribute byte.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Volume.h"
#include "platform/names/ShortNames.h"

namespace platform::host {

// One visible entry of a host directory (regular files and directories only;
// symbolic links, devices, sockets and fifos are never visible).
struct HostName {
    std::string hostName;   // as on the host (UTF-8)
    std::string shortName;  // its 8.3 name or alias
    bool isDirectory = false;
    // Set when the entry comes from a table made by a listing that read its
    // attribute byte: the byte, and the status change time it was read at.
    // While the entry's change time is still that, neither its permissions
    // nor its extended attributes have changed, so the byte still holds.
    bool listed = false;
    uint8_t listedAttr = 0;
    int64_t listedChange = 0;
    // Its place in the table that gave it, so that a change made right after
    // need not look it up again (kNoPlace: none).
    static constexpr uint32_t kNoPlace = 0xFFFFFFFF;
    uint32_t place = kNoPlace;
    dev_t placeDevice = 0;  // the directory of that table
    ino_t placeNode = 0;
};

// A directory's visible entries in the order the host lists them: the host
// names in one block of text, the 8.3 names packed beside them. A folder of
// tens of thousands of files costs a few dozen bytes an entry.
class DirNames {
  public:
    size_t size() const { return entries_.size(); }
    std::string_view hostName(size_t i) const {
        const Entry& e = entries_[i];
        return std::string_view(blocks_[e.at >> 16].get() + (e.at & 0xFFFF), e.length);
    }
    std::string_view shortName(size_t i) const { return entries_[i].shortName.view(); }
    bool isDirectory(size_t i) const { return (entries_[i].flags & kDirectory) != 0; }
    bool removed(size_t i) const { return (entries_[i].flags & kRemoved) != 0; }
    HostName entry(size_t i) const;
    // Entry i's attribute byte as a listing read it, at status change time
    // changeTime (see HostName::listed).
    // setListed may be called from several threads at once, for separate
    // entries, once prepareListed has made room for count entries.
    void prepareListed(size_t count);
    void setListed(size_t i, int64_t changeTime, uint8_t attr);
    // Entry j of from as listed, for entry i.
    void copyListed(size_t i, const DirNames& from, size_t j);
    void setDirectory(size_t i, bool isDirectory) {
        entries_[i].flags = static_cast<uint8_t>((entries_[i].flags & ~kDirectory) |
                                                 (isDirectory ? kDirectory : 0));
    }
    // Adds an entry; its 8.3 name is set by nameAll (or by the caller).
    size_t add(std::string_view hostName, bool isDirectory);
    void setShortName(size_t i, const names::PackedName& name) { entries_[i].shortName = name; }
    // Gives every entry not removed the 8.3 name a fresh reading gives it.
    void nameAll();
    // Gives back the room the growing left spare.
    void shrink() {
        entries_.shrink_to_fit();
        if (changeTimes_.size() > entries_.size()) changeTimes_.resize(entries_.size());
        changeTimes_.shrink_to_fit();
    }
    // Marks entry i gone; it keeps its place so that indexes stay valid.
    void remove(size_t i) {
        entries_[i].flags |= kRemoved;
        ++removedCount_;
    }
    size_t removedCount() const { return removedCount_; }

  private:
    static constexpr uint8_t kDirectory = 1, kRemoved = 2, kListed = 4;
    struct Entry {
        uint32_t at = 0;
        uint16_t length = 0;
        uint8_t flags = 0;
        uint8_t attr = 0;  // when kListed
        names::PackedName shortName;
    };
    // The host names, in blocks that are never moved (128 bytes, doubling
    // up to 64 KiB): a wide folder's names grow without being copied to ever
    // larger blocks, a small folder's take little. An entry's place is its
    // block number in the high half and the offset in the low.
    std::vector<std::unique_ptr<char[]>> blocks_;
    uint32_t used_ = 0;  // in the last block
    uint32_t room_ = 0;  // size of the last block
    std::vector<Entry> entries_;
    // Beside entries_ once a listing gives one entry an attribute byte: the
    // change time each was read at (entries added later have none).
    std::vector<int64_t> changeTimes_;
    size_t removedCount_ = 0;
};

// True when name can be handed to an *at call as one component: not empty,
// not "." or "..", no '/' and no NUL.
bool isPlainName(const std::string& name);

// True when a host entry spelt exactly dosName, if there is one, is the entry
// dosName names: an upper-case ASCII 8.3 name sorts before every other
// spelling of it and so always keeps that name as its own. Any other name
// may be another entry's 8.3 name, or a host name in another case, and is
// looked up in the directory's names.
bool ownsItsName(std::string_view dosName);

// Reads the visible entries of the directory dirFd (open for reading, not
// O_PATH) in one pass and gives them their 8.3 names. When listing is not
// null, one entry is appended to it for each of them, in the same order,
// with the size, time and attribute byte as far as reads asks (directories
// always); their names are the caller's to fill. Returns an errno (0 on
// success).
int readNames(int dirFd, DirNames& out, std::vector<VolumeEntry>* listing,
              SearchReads reads = SearchReads::everything);

// readNames into one record per entry, for the few callers that walk a
// directory's names once; stats, when given, gets each entry's status.
int readNames(int dirFd, std::vector<HostName>& out, std::vector<struct stat>* stats);
}  // namespace platform::host
