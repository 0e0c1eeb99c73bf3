/*
 * Keeps a DOS drive in memory for tests: one map leads from a folder's path to its Folder, whose
 * entries are filed under upper-case names. The tree is built with addFolder() and addFile(),
 * parents first; MemoryVolume then resolves paths through findFolder() and place() and works on
 * the same MemoryDisk. Opening a file hands out a MemoryFile that holds a folder key and a name
 * and looks its entry up again when used. MemoryVolume and MemoryFile calls report DOS error
 * codes, with 0 for success.
 */
#include "tests/support/MemoryDriveFixture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "platform/base/DosErrors.h"
#include "platform/files/Files.h"

namespace testsupport {
namespace {

using platform::FileIdentity;
using platform::OpenMode;
using platform::PathParts;
using platform::VolumeEntry;
using platform::VolumeFile;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string joined(const std::string& folder, const std::string& name) {
    // The root has the empty key, so its children carry no leading backslash: WINDOWS is just
    // WINDOWS, and MEDIA inside it is WINDOWS\MEDIA.
    return folder.empty() ? name : folder + "\\" + name;
}

// The 8.3 name a new entry gets for name, as DOS cuts a longer base or
// extension; empty when no 8.3 name can be made of it.
std::string shortNameFor(const std::string& name) {
    std::string u = upper(name);
    if (u.empty() || u.find_first_of("*?\\/:<>|\" ") != std::string::npos) return {};
    size_t dot = u.find('.');
    // With no dot, npos loses against 8. longfile01.text becomes LONGFILE.TEX, while a.b.c gives
    // the extension B.C and is refused.
    std::string base = u.substr(0, std::min<size_t>(dot, 8));
    std::string ext = dot == std::string::npos ? "" : u.substr(dot + 1, 3);
    if (base.empty() || ext.find('.') != std::string::npos) return {};
    return ext.empty() ? base : base + "." + ext;
}

// A free 8.3 name made from a long name, "BASE~N.EXT" as DOS makes them;
// empty when there is none.
std::string shortNameFrom(const MemoryDisk::Folder& folder, const std::string& longName) {
    auto plain = [](const std::string& text, size_t most) {
        std::string out;
        for (char c : upper(text)) {
            if (out.size() < most && (std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
                out += c;
        }
        return out;
    };
    size_t dot = longName.rfind('.');
    std::string base = plain(longName.substr(0, dot), 6);
    std::string ext = dot == std::string::npos ? "" : plain(longName.substr(dot + 1), 3);
    if (base.empty()) return {};
    // The Microsoft Sound.wav gives THEMIC~1.WAV, or ~2 and so on up to ~9 while the earlier names
    // are taken.
    for (char n = '1'; n <= '9'; ++n) {
        std::string name = base + "~" + n + (ext.empty() ? "" : "." + ext);
        if (folder.entries.count(name) == 0) return name;
    }
    return {};
}

// The entry of folder that name names by its 8.3 or its long name.
std::map<std::string, MemoryEntry>::iterator findIn(MemoryDisk::Folder& folder,
                                                    const std::string& name) {
    // The 8.3 name is tried first, so it wins when another entry has the same text as its long
    // name.
    std::string u = upper(name);
    auto it = folder.entries.find(u);
    if (it != folder.entries.end()) return it;
    return std::find_if(folder.entries.begin(), folder.entries.end(),
                        [&u](const auto& e) { return upper(e.second.longName) == u; });
}

// Finds the folder the first depth parts name. Returns a DOS error.
int findFolder(MemoryDisk& disk, const PathParts& path, size_t depth, std::string& key) {
    key.clear();
    for (size_t i = 0; i < depth; ++i) {
        // at() throws if a directory entry has no Folder under its key, so the two must be added
        // together, as addFolder() does.
        MemoryDisk::Folder& folder = disk.folders.at(key);
        auto it = findIn(folder, path[i]);
        if (it == folder.entries.end() || (it->second.attr & platform::kAttrDirectory) == 0)
            return platform::kErrPathNotFound;
        // Extends the key with the entry's filed name, not the part as typed, so a path spelled
        // with long names or in lower case ends at the same folder.
        key = joined(key, it->first);
    }
    return 0;
}

// The folder of path's last part and that part's entry, if there is one.
struct Place {
    std::string folder;
    MemoryDisk::Folder* in = nullptr;
    std::map<std::string, MemoryEntry>::iterator entry;
    // Valid after place() has returned 0; before that, in is still null.
    bool found() const { return entry != in->entries.end(); }
};

// A missing last part is not an error here: the result is 0 with entry at the end of the map, so
// creating calls can go on. A missing parent folder gives path not found, and an empty path, the
// root itself, file not found.
int place(MemoryDisk& disk, const PathParts& path, Place& out) {
    if (path.empty()) return platform::kErrFileNotFound;
    if (int err = findFolder(disk, path, path.size() - 1, out.folder)) return err;
    out.in = &disk.folders.at(out.folder);
    out.entry = findIn(*out.in, path.back());
    return 0;
}

bool isFolder(const MemoryEntry& e) {
    return (e.attr & platform::kAttrDirectory) != 0;
}

// A file of the drive, found again by its folder and name at every call so
// that it never holds on to an entry the drive has since let go.
class MemoryFile final : public VolumeFile {
  public:
    MemoryFile(MemoryDisk& disk, std::string folder, std::string name, size_t pos)
        : disk_(disk), folder_(std::move(folder)), name_(std::move(name)), pos_(pos) {}

    // What a createAs file puts on its entry at its close.
    void keepAtClose(const FileIdentity& identity, platform::Takes takes) {
        // Held back until close() because write() sets the time and the archive bit afresh and
        // would overwrite them.
        identity_ = identity;
        takes_ = takes;
        keeps_ = true;
    }

    int read(void* buffer, size_t count, size_t& got) override {
        got = 0;
        MemoryEntry* e = entry();
        if (e == nullptr) return platform::kErrDiskRead;
        // At the end of the file got stays 0 and the call still succeeds. From position 8 in 10
        // bytes, a request for 4 gives 2.
        if (pos_ < e->bytes.size()) got = std::min(count, e->bytes.size() - pos_);
        std::memcpy(buffer, e->bytes.data() + pos_, got);
        pos_ += got;
        return 0;
    }
    int write(const void* buffer, size_t count, size_t& put) override {
        put = 0;
        MemoryEntry* e = entry();
        if (e == nullptr) return platform::kErrDiskWrite;
        // Overwrites what lies under the new bytes and grows the file past its end: 4 bytes
        // written at position 4 of 6 leave 8.
        e->bytes.replace(pos_, count, static_cast<const char*>(buffer), count);
        pos_ += count;
        put = count;
        e->time = disk_.now;
        e->attr |= platform::kAttrArchive;
        return 0;
    }
    int close() override {
        MemoryEntry* e = entry();
        if (e == nullptr) return platform::kErrDiskWrite;
        // Clearing the flag keeps a second close from applying the identity again. With timeOnly
        // the archive bit set by write() remains.
        if (keeps_) {
            e->time = identity_.time;
            if (takes_ == platform::Takes::everything) e->attr = identity_.attr;
            keeps_ = false;
        }
        return 0;
    }

  private:
    MemoryEntry* entry() {
        auto folder = disk_.folders.find(folder_);
        if (folder == disk_.folders.end()) return nullptr;
        auto it = folder->second.entries.find(name_);
        return it == folder->second.entries.end() ? nullptr : &it->second;
    }

    // A reference, so the disk has to outlive its open files.
    MemoryDisk& disk_;
    std::string folder_;
    std::string name_;
    size_t pos_ = 0;
    bool keeps_ = false;
    FileIdentity identity_;
    platform::Takes takes_ = platform::Takes::timeOnly;
};

}  // namespace

void MemoryDisk::addFolder(const std::string& path, uint32_t time, const std::string& longName) {
    size_t cut = path.rfind('\\');
    std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
    std::string name = upper(cut == std::string::npos ? path : path.substr(cut + 1));
    MemoryEntry e;
    e.attr = platform::kAttrDirectory;
    e.time = time;
    e.longName = longName;
    // The parent must already exist under exactly this key, else at() throws; name is put in upper
    // case here, parent is not.
    folders.at(parent).entries[name] = e;
    folders[joined(parent, name)] = Folder{time, nextNode++, {}};
}

// A file of the same name is replaced, and the name is filed in upper case without being cut to
// 8.3.
void MemoryDisk::addFile(const std::string& path, const MemoryEntry& entry) {
    size_t cut = path.rfind('\\');
    std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
    folders.at(parent).entries[upper(cut == std::string::npos ? path : path.substr(cut + 1))] =
        entry;
}

int MemoryVolume::list(const ListRequest& request, std::vector<VolumeEntry>& out) {
    out.clear();
    if (request.key != nullptr) *request.key = platform::FolderKey{};
    std::string key;
    if (int err = findFolder(disk_, request.dir, request.dir.size(), key)) return err;
    const MemoryDisk::Folder& folder = disk_.folders.at(key);
    if (request.key != nullptr) *request.key = platform::FolderKey{0, folder.node, true, false};
    auto deliver = [&](VolumeEntry e) {
        // byName goes first; an entry it refuses does not reach keep. The dot entries pass through
        // both filters as well.
        if (request.byName != nullptr && !(*request.byName)(e)) return;
        if (request.keep != nullptr && !(*request.keep)(e)) return;
        out.push_back(std::move(e));
    };
    if (!key.empty()) {
        for (const char* dots : {".", ".."}) {
            VolumeEntry e;
            e.name = dots;
            e.attr = platform::kAttrDirectory;
            e.time = folder.time;
            deliver(e);
        }
    }
    // The map is walked in name order, so these entries come out sorted whatever the order of
    // creation.
    for (const auto& [name, entry] : folder.entries) {
        VolumeEntry e;
        e.name = name;
        e.attr = entry.attr;
        e.size = isFolder(entry) ? 0 : static_cast<int64_t>(entry.bytes.size());
        e.time = entry.time;
        if (request.readsLongNames) e.longName = entry.longName;
        deliver(e);
    }
    return 0;
}

int MemoryVolume::open(const PathParts& path, OpenMode mode, std::unique_ptr<VolumeFile>& out) {
    out.reset();
    Place p;
    if (int err = place(disk_, path, p)) return err;
    if (p.found() && isFolder(p.entry->second)) return platform::kErrAccessDenied;
    if (mode != OpenMode::create) {
        if (!p.found()) return platform::kErrFileNotFound;
        size_t at = mode == OpenMode::append ? p.entry->second.bytes.size() : 0;
        out = std::make_unique<MemoryFile>(disk_, p.folder, p.entry->first, at);
        return 0;
    }
    if (p.found()) {
        if (p.entry->second.attr & platform::kAttrReadOnly) return platform::kErrAccessDenied;
        // Creating over a file empties the entry in place, so its attributes and long name stay.
        p.entry->second.bytes.clear();
        p.entry->second.time = disk_.now;
        out = std::make_unique<MemoryFile>(disk_, p.folder, p.entry->first, 0);
        return 0;
    }
    std::string name = shortNameFor(path.back());
    if (name.empty()) return platform::kErrAccessDenied;
    MemoryEntry e;
    e.time = disk_.now;
    p.in->entries[name] = e;
    out = std::make_unique<MemoryFile>(disk_, p.folder, name, 0);
    return 0;
}

int MemoryVolume::identify(const PathParts& path, FileIdentity& out) {
    Place p;
    if (int err = place(disk_, path, p)) return err;
    if (!p.found() || isFolder(p.entry->second)) return platform::kErrFileNotFound;
    out = FileIdentity{};
    out.shortName = p.entry->first;
    out.longName = p.entry->second.longName;
    out.attr = p.entry->second.attr;
    out.time = p.entry->second.time;
    return 0;
}

int MemoryVolume::createAs(const PathParts& path, const FileIdentity& identity,
                           platform::Takes takes, std::unique_ptr<VolumeFile>& out,
                           std::string& madeName) {
    out.reset();
    madeName.clear();
    Place p;
    if (int err = place(disk_, path, p)) return err;
    PathParts at = path;
    // A long name already in use is dropped, which still allows a new file under a free 8.3 name.
    bool takesLongName = takes == platform::Takes::everything && !identity.longName.empty() &&
                         longNameFree(path, identity.longName);
    // With timeOnly an existing file is overwritten instead. With everything, if SOUND.WAV is
    // taken and the long name is The Microsoft Sound.wav, the file becomes THEMIC~1.WAV; without a
    // usable long name the call is refused.
    if (takes == platform::Takes::everything && p.found()) {
        // Never over another file: beside it, by a name made from the long one.
        at.back() = takesLongName ? shortNameFrom(*p.in, identity.longName) : "";
        if (at.back().empty()) return platform::kErrAccessDenied;
    }
    if (int err = open(at, OpenMode::create, out)) return err;
    // Looked up again because p.entry was taken before open() added the new file.
    auto made = findIn(*p.in, at.back());
    if (takesLongName) made->second.longName = identity.longName;
    // The cast holds because open() builds nothing but MemoryFile objects.
    static_cast<MemoryFile&>(*out).keepAtClose(identity, takes);
    madeName = made->first;
    return 0;
}

bool MemoryVolume::longNameFree(const PathParts& path, const std::string& longName) {
    Place p;
    if (longName.empty() || place(disk_, path, p) != 0) return false;
    // Checks 8.3 names as well as long ones. The last part of path merely helps to locate the
    // folder and need not exist.
    return findIn(*p.in, longName) == p.in->entries.end();
}

int MemoryVolume::remove(const PathParts& path) {
    Place p;
    if (int err = place(disk_, path, p)) return err;
    if (!p.found()) return platform::kErrFileNotFound;
    if (isFolder(p.entry->second) || (p.entry->second.attr & platform::kAttrReadOnly))
        return platform::kErrAccessDenied;
    // A MemoryFile still open on this entry finds nothing afterwards and reports a disk error.
    p.in->entries.erase(p.entry);
    return 0;
}

// Memory needs no flushing, so the call just confirms that the file exists.
int MemoryVolume::sync(const PathParts& path) {
    Place p;
    if (int err = place(disk_, path, p)) return err;
    if (!p.found() || isFolder(p.entry->second)) return platform::kErrFileNotFound;
    return 0;
}

int MemoryVolume::rename(const PathParts& from, const PathParts& to) {
    Place source, target;
    if (int err = place(disk_, from, source)) return err;
    if (!source.found()) return platform::kErrFileNotFound;
    // A folder keeps its place: its entries are filed under its path.
    if (isFolder(source.entry->second)) return platform::kErrAccessDenied;
    if (int err = place(disk_, to, target)) return err;
    // This also refuses a change of letter case alone, since findIn() then meets the source
    // itself.
    if (target.found()) return platform::kErrAccessDenied;
    std::string name = shortNameFor(to.back());
    if (name.empty()) return platform::kErrAccessDenied;
    // Copied first because erasing destroys the source entry. The name check comes before both, so
    // a refused name leaves the file where it was.
    MemoryEntry moved = source.entry->second;
    moved.longName.clear();
    source.in->entries.erase(source.entry);
    target.in->entries[name] = moved;
    return 0;
}

}  // namespace testsupport
