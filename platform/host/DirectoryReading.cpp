#include "platform/host/DirectoryReading.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/WorkerPool.h"
#include "platform/host/Attributes.h"
#include "platform/host/HostTimes.h"
#include "platform/names/CodePage.h"
#include "platform/names/ShortNames.h"

namespace platform::host {

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

bool ownsItsName(std::string_view dosName) {
    return names::isShortHostName(dosName) && names::dosUpper(dosName) == dosName;
}

size_t DirNames::add(std::string_view hostName, bool isDirectory) {
    if (used_ + hostName.size() > room_) {
        room_ = 128u << std::min<size_t>(blocks_.size(), 9);
        blocks_.push_back(std::make_unique<char[]>(room_));
        used_ = 0;
    }
    Entry e;
    e.at = static_cast<uint32_t>((blocks_.size() - 1) << 16 | used_);
    e.length = static_cast<uint16_t>(hostName.size());
    e.flags = isDirectory ? kDirectory : 0;
    std::memcpy(blocks_.back().get() + used_, hostName.data(), hostName.size());
    used_ += static_cast<uint32_t>(hostName.size());
    entries_.push_back(e);
    return entries_.size() - 1;
}

HostName DirNames::entry(size_t i) const {
    HostName name{std::string(hostName(i)), std::string(shortName(i)), isDirectory(i)};
    if ((entries_[i].flags & kListed) != 0) {
        name.listed = true;
        name.listedAttr = entries_[i].attr;
        name.listedChange = changeTimes_[i];
    }
    return name;
}

void DirNames::prepareListed(size_t count) {
    changeTimes_.assign(count, 0);
}

void DirNames::setListed(size_t i, int64_t changeTime, uint8_t attr) {
    changeTimes_[i] = changeTime;
    entries_[i].attr = attr;
    entries_[i].flags |= kListed;
}

void DirNames::copyListed(size_t i, const DirNames& from, size_t j) {
    if ((from.entries_[j].flags & kListed) != 0) {
        setListed(i, from.changeTimes_[j], from.entries_[j].attr);
    }
}

void DirNames::nameAll() {
    std::vector<names::PackedName> names;
    if (removedCount_ == 0) {
        // A fresh reading: every entry is named, straight from the blocks.
        names::shortNamesInto(
            entries_.size(),
            [](const void* self, size_t i) {
                return static_cast<const DirNames*>(self)->hostName(i);
            },
            this, names);
        for (size_t i = 0; i < names.size(); ++i) entries_[i].shortName = names[i];
        return;
    }
    std::vector<std::string_view> hostNames;
    std::vector<uint32_t> at;
    hostNames.reserve(entries_.size() - removedCount_);
    at.reserve(entries_.size() - removedCount_);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (removed(i)) continue;
        hostNames.push_back(hostName(i));
        at.push_back(static_cast<uint32_t>(i));
    }
    names::shortNamesInto(hostNames, names);
    for (size_t k = 0; k < at.size(); ++k) entries_[at[k]].shortName = names[k];
}

namespace {

// A wide folder's entries are looked at by several threads at once, each
// taking a run of them: the status and attribute calls of one entry do not
// wait for another's. Below this many entries a run, one thread does it all.
constexpr size_t kEntriesPerThread = 2048;
constexpr size_t kMaxStatusThreads = 8;

size_t statusThreads(size_t entries) {
    if (entries < 2 * kEntriesPerThread) return 1;  // no call for the CPUs
    return std::max<size_t>(
        1, std::min({usableCpus(), kMaxStatusThreads, entries / kEntriesPerThread}));
}

// What the passes learn of an entry's kind: the directory said it, or its
// status did, or it is not to be seen (gone, or neither file nor folder).
enum : uint8_t { kTypeKnown, kTypeUnknown, kFoundFile, kFoundDirectory, kInvisible };

// The first pass: the names and kinds the directory gives, in one run of
// getdents64 calls, with nothing asked of the entries themselves.
int readEntries(int dirFd, DirNames& out, std::vector<uint8_t>& marks) {
    alignas(8) char buffer[32 * 1024];
    for (;;) {
        long got = ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            unsigned char type = entry->d_type;
            if (type != DT_UNKNOWN && type != DT_REG && type != DT_DIR) continue;
            out.add(name, type == DT_DIR);
            marks.push_back(type == DT_UNKNOWN ? kTypeUnknown : kTypeKnown);
        }
    }
}

// The second pass: the status of the entries that need it (those a listing
// shows more of than the name, and those whose kind the directory did not
// say), and the attribute byte where the listing asks. Runs on several
// threads at once, each on entries of its own.
struct StatusPass {
    int dirFd;
    DirNames& names;
    std::vector<uint8_t>& marks;
    std::vector<VolumeEntry>* listing;  // names' entry i is (*listing)[first + i]
    size_t first;
    SearchReads reads;
    // Only a file's byte can spare a delete its reading; a folder's cannot.
    bool fileAttributes;

    bool shown(bool isDirectory) const {
        return listing != nullptr && (isDirectory || reads != SearchReads::namesAndKinds);
    }
    bool takesCall(size_t i) const {
        return shown(names.isDirectory(i)) || marks[i] == kTypeUnknown;
    }

    void look(size_t from, size_t to) {
        std::string hostName;
        for (size_t i = from; i < to; ++i) {
            if (!takesCall(i)) continue;
            hostName.assign(names.hostName(i));
            struct stat st {};
            if (::fstatat(dirFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
                marks[i] = kInvisible;
                continue;
            }
            bool isDirectory = S_ISDIR(st.st_mode);
            if (marks[i] == kTypeUnknown) marks[i] = isDirectory ? kFoundDirectory : kFoundFile;
            // The kind is known only now when the directory did not say it:
            // the time is turned into DOS form only where a listing shows it.
            if (!shown(isDirectory)) continue;
            VolumeEntry& e = (*listing)[first + i];
            e.time = dosTimeOf(st.st_mtim);
            e.size = isDirectory ? 0 : static_cast<int64_t>(st.st_size);
            if (isDirectory || fileAttributes) {
                e.attr = attributeOf(dirFd, hostName.c_str(), st.st_mode);
                if (!isDirectory) names.setListed(i, changeTimeOf(st), e.attr);
            }
        }
    }

    // Shared out by the entries that take calls: a search over a folder of
    // many files asks only for its folders' status.
    void run() {
        size_t count = names.size();
        size_t calls = 0;
        for (size_t i = 0; i < count; ++i) calls += takesCall(i);
        size_t threads = statusThreads(calls);
        if (threads <= 1) {
            look(0, count);
            return;
        }
        size_t runLength = (count + threads - 1) / threads;
        Tasks helpers;
        for (size_t t = 1; t < threads; ++t) {
            helpers.run([this, t, runLength, count] {
                look(t * runLength, std::min(count, (t + 1) * runLength));
            });
        }
        look(0, runLength);
        helpers.wait();
    }
};

// The third pass: entries whose kind the directory did not say take the one
// their status gave; entries that vanished or are something else go, and
// the others are named again without them.
void settleKinds(DirNames& names, const std::vector<uint8_t>& marks,
                 std::vector<VolumeEntry>* listing, size_t first, bool fileAttributes) {
    size_t count = names.size();
    bool dropped = false;
    for (size_t i = 0; i < count; ++i) {
        if (marks[i] == kFoundFile || marks[i] == kFoundDirectory) {
            names.setDirectory(i, marks[i] == kFoundDirectory);
        }
        dropped |= marks[i] == kInvisible;
    }
    if (!dropped) return;
    DirNames kept;
    if (fileAttributes) kept.prepareListed(count);
    size_t k = 0;
    for (size_t i = 0; i < count; ++i) {
        if (marks[i] == kInvisible) continue;
        kept.add(names.hostName(i), names.isDirectory(i));
        kept.copyListed(k, names, i);
        if (listing) (*listing)[first + k] = std::move((*listing)[first + i]);
        ++k;
    }
    if (listing) listing->resize(first + k);
    kept.shrink();
    kept.nameAll();
    names = std::move(kept);
}

}  // namespace

int readNames(int dirFd, DirNames& out, std::vector<VolumeEntry>* listing, SearchReads reads) {
    out = DirNames{};
    std::vector<uint8_t> marks;
    if (int err = readEntries(dirFd, out, marks)) return err;
    // The room growing left spare goes back, and the names are made, before
    // the listing is: held together they would be the widest moment of a
    // wide folder. An entry's 8.3 name follows from the host names alone.
    out.shrink();
    marks.shrink_to_fit();
    out.nameAll();
    size_t first = listing ? listing->size() : 0;
    if (listing) {
        VolumeEntry plainFile;  // what a file shows that no status call reads
        plainFile.attr = kAttrArchive;
        listing->resize(first + out.size(), plainFile);
    }
    bool fileAttributes = listing && reads == SearchReads::everything;
    if (fileAttributes) out.prepareListed(out.size());
    StatusPass{dirFd, out, marks, listing, first, reads, fileAttributes}.run();
    settleKinds(out, marks, listing, first, fileAttributes);
    return 0;
}

int readNames(int dirFd, std::vector<HostName>& out, std::vector<struct stat>* stats) {
    out.clear();
    if (stats) stats->clear();
    DirNames names;
    if (int err = readNames(dirFd, names, nullptr)) return err;
    out.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        if (stats) {
            struct stat st {};
            std::string host(names.hostName(i));
            if (::fstatat(dirFd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            stats->push_back(st);
        }
        out.push_back(names.entry(i));
    }
    return 0;
}
}  // namespace platform::host
