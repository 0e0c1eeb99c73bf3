// The narrow contract under the DOS file services: one Volume per drive (and
// one for the working directory), either a host directory or a FAT image.
// Paths arrive as components below the volume root, already split at
// backslashes with "." and ".." resolved; each component is an 8.3 name or,
// on host volumes, a host name. The volume finds entries case-insensitively.
// Errors are DOS error numbers (0 for success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/FileIdentity.h"
#include "platform/base/SearchRecords.h"

namespace platform {

using PathParts = std::vector<std::string>;

// A text most entries lack, held in one pointer: a wide folder's listing
// pays 8 bytes an entry for it instead of a whole string.
class RareText {
  public:
    RareText() = default;
    RareText(const RareText& other)
        : text_(other.text_ ? new std::string(*other.text_) : nullptr) {}
    RareText(RareText&&) noexcept = default;
    RareText& operator=(const RareText& other) {
        if (this != &other) text_.reset(other.text_ ? new std::string(*other.text_) : nullptr);
        return *this;
    }
    RareText& operator=(RareText&&) noexcept = default;
    RareText& operator=(std::string text) {
        if (text.empty()) {
            text_.reset();
        } else {
            text_ = std::make_unique<std::string>(std::move(text));
        }
        return *this;
    }
    bool empty() const { return !text_; }
    const std::string& str() const { return text_ ? *text_ : kNone; }
    operator const std::string&() const { return str(); }

  private:
    static inline const std::string kNone;
    std::unique_ptr<std::string> text_;
};

// An entry's 8.3 name held in place ("NAME.EXT", "." or "..": at most 12
// characters), so that a listing entry carries no string of its own.
class EntryName {
  public:
    static constexpr size_t kMaxChars = 15;
    EntryName() = default;
    EntryName(std::string_view text) { assign(text.data(), text.size()); }
    EntryName(const char* text) : EntryName(std::string_view(text)) {}
    EntryName(const std::string& text) : EntryName(std::string_view(text)) {}
    // Text longer than an 8.3 name can never be one: a fault of the caller.
    void assign(const char* text, size_t count) {
        if (count > kMaxChars) throw std::length_error("not an 8.3 name");
        std::memcpy(text_, text, count);
        size_ = static_cast<uint8_t>(count);
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](size_t i) const { return text_[i]; }
    const char* data() const { return text_; }
    std::string_view view() const { return {text_, size_}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    operator std::string() const { return str(); }
    friend bool operator==(const EntryName& a, const EntryName& b) { return a.view() == b.view(); }
    friend bool operator==(const EntryName& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const EntryName& a, const char* b) { return a.view() == b; }
    friend bool operator==(const EntryName& a, const std::string& b) { return a.view() == b; }
    friend auto operator<=>(const EntryName& a, const EntryName& b) {
        return a.view() <=> b.view();
    }
    friend std::ostream& operator<<(std::ostream& out, const EntryName& name) {
        return out << name.view();
    }

  private:
    char text_[kMaxChars] = {};
    uint8_t size_ = 0;
};

// The members are ordered so that none pads another: a wide folder holds
// tens of thousands of these at once, 40 bytes each, the 8.3 name in place
// and the long name behind a pointer that is null for most entries.
struct VolumeEntry {
    EntryName name;  // 8.3 name, upper case ("." and ".." as themselves)
    int64_t size = 0;
    uint32_t time = 0;  // packed DOS date << 16 | time
    uint8_t attr = 0;
    // The entry's long (host) name in code page 437 when it is not name;
    // empty otherwise. A search without wildcards finds the entry by it.
    RareText longName;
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
    // True when a read or write waits on something slower than the program
    // (a host file): a large file is then read ahead and written behind on
    // a helper thread. A file that says so must bear its reads and writes
    // on that thread while the program goes on.
    virtual bool worthOverlapping() const { return false; }
};

enum class OpenMode { read, create, append };

class Volume {
  public:
    virtual ~Volume() = default;
    using EntryFilter = std::function<bool(const VolumeEntry&)>;
    // What a listing is for. Every entry it delivers is one the whole
    // listing holds, in the same order; the request only lets a volume skip
    // the work for what nobody will read.
    struct ListRequest {
        const PathParts& dir;
        // The entries the caller could want by their names alone (either
        // name): a volume may leave the others out before it asks anything
        // more about them. None: every name.
        const EntryFilter* byName = nullptr;
        // Only the entries keep admits are delivered (all of them without).
        // keep sees an entry whole; it admits nothing byName refuses.
        const EntryFilter* keep = nullptr;
        // What the caller reads of each file; a volume may fill in less of
        // the rest (see SearchReads).
        SearchReads reads = SearchReads::everything;
        // False: the caller never reads longName, which may then stay empty.
        bool readsLongNames = true;
        // When given, it gets the directory's FolderKey.
        FolderKey* key = nullptr;
    };
    // Entries of a directory in search order: "." and ".." first except in
    // the root, then the volume's own order.
    virtual int list(const ListRequest& request, std::vector<VolumeEntry>& out) = 0;
    // The whole listing of dir.
    int list(const PathParts& dir, std::vector<VolumeEntry>& out, FolderKey* key = nullptr) {
        return list(ListRequest{.dir = dir, .key = key}, out);
    }
    // Hints from a walk of the tree. They change no result, only how soon
    // it comes, and do nothing here: a volume that can do better overrides
    // them. A walk begins; the walk will list dir soon, reading of its files
    // what reads says; the walk has ended, so nothing read ahead for it is
    // worth keeping.
    virtual void walkBegins() {}
    virtual void willList(const PathParts& dir, SearchReads reads) {
        (void)dir;
        (void)reads;
    }
    virtual void walkEnds() {}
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
    // What the disk under the volume is, as diskIdentity (Files.h) gives it;
    // empty when the volume cannot tell.
    virtual std::string diskIdentity() const { return {}; }
    virtual int remove(const PathParts& path) = 0;
    // Forces the existing file at path and its directory entry onto the
    // disk (syncFile).
    virtual int sync(const PathParts& path) = 0;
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
