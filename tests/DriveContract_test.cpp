// The drive interface (platform/Volume.h) as every kind of drive must keep
// it: the same cases run over a host folder, a FAT image and the tests'
// memory drive, each filled with one tree and each compared with what its
// peer shows (find on the host, mdir and mattrib on the image, the maps
// themselves in memory).
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/ImageVolume.h"
#include "platform/base/DosErrors.h"
#include "platform/base/Volume.h"
#include "platform/files/Files.h"
#include "platform/host/HostVolume.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/MemoryDriveFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace {

using platform::FileIdentity;
using platform::FolderKey;
using platform::OpenMode;
using platform::PathParts;
using platform::SearchReads;
using platform::Takes;
using platform::Volume;
using platform::VolumeEntry;
using platform::VolumeFile;

constexpr uint8_t kRO = platform::kAttrReadOnly;
constexpr uint8_t kHidden = platform::kAttrHidden;
constexpr uint8_t kSystem = platform::kAttrSystem;
constexpr uint8_t kDir = platform::kAttrDirectory;
constexpr uint8_t kArchive = platform::kAttrArchive;

using fattest::shq;
using fattest::upperAscii;

// A DOS time stamp as its fields.
struct Stamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    int second = -1;  // -1: the peer does not show seconds
    // Compares the seconds too, so two stamps match only if both sides know them or both hold -1.
    bool operator==(const Stamp&) const = default;
};

// Unpacks the date from the upper 16 bits and the time from the lower 16. For example 0x24D9A03D
// splits into 0x24D9, which is 1998-06-25, and 0xA03D, which is 20:01 with 29 two-second steps, so
// 58 seconds.
Stamp fromDos(uint32_t time, bool withSeconds) {
    uint32_t date = time >> 16;
    return {
        static_cast<int>(1980 + (date >> 9)), static_cast<int>((date >> 5) & 15),
        static_cast<int>(date & 31),          static_cast<int>((time >> 11) & 31),
        static_cast<int>((time >> 5) & 63),   withSeconds ? static_cast<int>(time & 31) * 2 : -1};
}

// "yyyy-mm-dd hh:mm[:ss]", as touch and the peers write it.
Stamp fromText(const std::string& text) {
    Stamp s;
    // sscanf returns the number of fields it filled: six with seconds, five without. A fraction
    // after the seconds, as find prints it, is ignored because %d stops at the point.
    int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &s.year, &s.month, &s.day, &s.hour,
                        &s.minute, &s.second);
    if (n < 6) s.second = -1;
    return s;
}

// The inverse of fromDos. Seconds are halved, so an odd one is lost: 59 is stored as 29 and reads
// back as 58. Stamps given to the drives therefore use even seconds, or the comparison after a
// round trip would fail.
uint32_t dosTime(const std::string& text) {
    Stamp s = fromText(text);
    return static_cast<uint32_t>((s.year - 1980) << 25 | s.month << 21 | s.day << 16 |
                                 s.hour << 11 | s.minute << 5 | std::max(s.second, 0) / 2);
}

// Lets a failed comparison print the stamp in readable form; unknown seconds show as -1.
std::ostream& operator<<(std::ostream& out, const Stamp& s) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", s.year, s.month, s.day,
                  s.hour, s.minute, s.second);
    return out << text;
}

// An entry as a peer shows it.
struct Shown {
    bool folder = false;
    int64_t size = 0;  // files only
    uint8_t attr = 0;  // the bits the peer shows
    Stamp stamp;
    std::string shortName;  // empty when the peer does not show it
    std::string longName;   // a file's, where it has one beside its 8.3 name
    // Every field takes part, so a peer's listing and asShown must leave the same fields at their
    // defaults when one side cannot know them.
    bool operator==(const Shown&) const = default;
};
// The attribute byte is widened to int, or the stream would print it as a character. std::hex
// stays in force until changed, hence the std::dec before the stamp.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << (s.folder ? "folder" : "file") << " size " << s.size << " attr 0x" << std::hex
               << int{s.attr} << std::dec << " " << s.stamp << " " << s.shortName << " "
               << s.longName;
}
// A directory's entries by the name the peer lists them by (the host name;
// on an image and in memory the 8.3 name), in upper case; "." and ".." left
// out.
using ShownListing = std::map<std::string, Shown>;

// The tree every drive starts with. Paths are slash-separated, by the names
// a peer shows.
struct Item {
    const char* path;
    bool folder;
    std::string content;
    uint8_t attr;  // read-only, hidden, system
    const char* stamp;
};
// Order matters in two ways. A folder stands before its contents, because the drives are filled
// from front to back, and the tests take the contents of NOTES.TXT and the long-named file by
// their indexes, 3 and 4.
const std::vector<Item>& sampleTree() {
    static const std::vector<Item> items = {
        {"ROOT.TXT", false, "root\r\n", 0, "1998-06-25 20:01:58"},
        {"DIR", true, "", 0, "1999-01-02 03:04:06"},
        {"DIR/README.TXT", false, "hello\r\n", kRO, "1998-06-25 20:01:58"},
        {"DIR/NOTES.TXT", false, fattest::patternBytes(1000, 1), 0, "2001-02-03 04:05:06"},
        {"DIR/Long File Name.txt", false, fattest::patternBytes(300, 2), 0, "2004-11-30 23:59:58"},
        {"DIR/HIDDEN.SYS", false, fattest::patternBytes(10, 3), kHidden | kSystem,
         "2000-01-01 00:00:00"},
        {"DIR/SUB", true, "", 0, "2002-07-08 09:10:12"},
        {"DIR/SUB/DEEP.DAT", false, "abc", 0, "2003-03-03 13:13:14"},
    };
    return items;
}

// A host folder filled with coreutils and read back with find. The
// attribute byte beyond the owner's write permission is kept where Samba,
// Wine and DOSBox keep it: user.DOSATTRIB, as the text 0x and hex digits.
class HostDrive {
  public:
    // The attribute bits that can be compared on this drive; asShown masks the volume's byte with
    // it and the tests skip what it leaves out.
    static constexpr uint8_t kShownAttr = 0xFF;
    static constexpr bool kListsLongNames = true;  // the host names

    void build() {
        for (const Item& item : sampleTree()) {
            if (item.folder) {
                tree_.mkdir(item.path);
            } else {
                tree_.write(item.path, item.content);
                // The archive bit is added because a stored byte replaces, in peerList, the one
                // derived from the file mode as a whole. README.TXT is only read-only and gets
                // that from chmod below.
                if (item.attr & (kHidden | kSystem)) tree_.setAttr(item.path, item.attr | kArchive);
            }
        }
        // Deepest first, so that setting a folder's time is its last change.
        for (auto it = sampleTree().rbegin(); it != sampleTree().rend(); ++it) {
            std::string at = shq(tree_.path(it->path));
            fattest::shellOutput("touch -d '" + std::string(it->stamp) + "' " + at +
                                 ((it->attr & kRO) ? " && chmod a-w " + at : ""));
        }
        reopen();
    }
    Volume& volume() { return *volume_; }
    // The old volume is released before the new one opens, so two never work on the folder at
    // once. A failed ASSERT leaves only this function, not the test that called it.
    void reopen() {
        volume_.reset();
        std::string problem;
        volume_ = platform::host::openHostVolume(tree_.root(), problem);
        ASSERT_TRUE(volume_) << problem;
    }
    // Until the next reopen there is no volume, and volume() must not be called.
    void close() { volume_.reset(); }
    // Runs find one level deep, which leaves out the folder itself, and splits each line at the
    // bars into type, octal mode, size, time and name.
    ShownListing peerList(const std::string& dir) {
        ShownListing out;
        std::istringstream lines(fattest::shellOutput(
            "find " + shq(tree_.path(dir)) +
            " -mindepth 1 -maxdepth 1 -printf '%y|%m|%s|%TY-%Tm-%Td %TH:%TM:%TS|%f\\n'"));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> f;
            std::istringstream split(line);
            // The count is tested before getline, so that the loop stops after four fields without
            // consuming the fifth. The rest of the line is the name, which may itself contain a
            // bar.
            for (std::string field; f.size() < 4 && std::getline(split, field, '|');)
                f.push_back(field);
            std::string name;
            std::getline(split, name);
            Shown s;
            s.folder = f[0] == "d";
            // find prints a size for a directory as well; it is dropped because asShown reports 0
            // for folders.
            s.size = s.folder ? 0 : std::stoll(f[2]);
            int mode = std::stoi(f[1], nullptr, 8);
            s.attr = static_cast<uint8_t>(s.folder ? kDir : kArchive);
            // 0200 is the owner's write permission, the bit that chmod a-w clears in build.
            if ((mode & 0200) == 0) s.attr |= kRO;
            char text[16] = {};
            // For the root, dir is empty and the name stands alone, so no leading slash is put in
            // front of it.
            std::string at = tree_.path(dir.empty() ? name : dir + "/" + name);
            // One byte is held back so that the zero-filled buffer still ends the text. With no
            // stored attribute the call returns a negative number and the byte derived from the
            // mode stands.
            if (::getxattr(at.c_str(), "user.DOSATTRIB", text, sizeof text - 1) > 0)
                s.attr =
                    static_cast<uint8_t>((s.folder ? kDir : 0) | std::strtol(text, nullptr, 16));
            s.stamp = fromText(f[3]);
            s.stamp.second -= s.stamp.second % 2;  // DOS keeps time in 2-second steps
            // The host name is the long name where it is not an upper-case 8.3 name.
            if (!s.folder && (name != upperAscii(name) || name.find(' ') != std::string::npos))
                s.longName = name;
            // The short name stays empty, since find does not show it, and asShown empties it for
            // this drive too. Both use the upper-case host name as key.
            out[upperAscii(name)] = s;
        }
        return out;
    }
    std::string peerRead(const std::string& path) { return tree_.read(path); }

  private:
    testsupport::TempTree tree_;
    // Declared after the tree, so it is destroyed first and the volume goes while the tree object
    // still exists.
    std::unique_ptr<Volume> volume_;
};

// A FAT image made by mkfs.fat with its own defaults, filled with mmd,
// mcopy and mattrib, and read back with mdir, mattrib and mtype.
class ImageDrive {
  public:
    static constexpr uint8_t kShownAttr = 0xFF;
    static constexpr bool kListsLongNames = false;  // only identify gives them

    void build() {
        // 16u << 20 is 16 MiB, the size truncate gives the file on the next line; change both
        // together.
        image_ = {scratch_.path("drive.img"), 0, 16u << 20};
        fattest::shellOutput("truncate -s 16M " + shq(image_.file) + " && mkfs.fat " +
                             shq(image_.file));
        std::string m = image_.mtools();
        int n = 0;
        for (const Item& item : sampleTree()) {
            std::string dos = shq(std::string("::/") + item.path);
            if (item.folder) {
                // The sample's stamp is not applied to folders here. That does no harm, because
                // the listing is compared with what mdir shows and not with sampleTree.
                fattest::shellOutput("mmd " + m + " " + dos);
                continue;
            }
            // Each file gets a host source of its own, numbered by n, from which mcopy takes both
            // bytes and time.
            std::string src = scratch_.path("src" + std::to_string(n++));
            fattest::writeHostFile(src, item.content);
            std::string flags = std::string((item.attr & kRO) ? " +r" : "") +
                                ((item.attr & kHidden) ? " +h" : "") +
                                ((item.attr & kSystem) ? " +s" : "");
            // touch has to come first, since mcopy -m carries the source's modification time over
            // into the image. The attributes are set last, on the copy, and only where the item
            // has some.
            fattest::shellOutput("touch -d '" + std::string(item.stamp) + "' " + shq(src) +
                                 " && mcopy -m " + m + " " + shq(src) + " " + dos +
                                 (flags.empty() ? "" : " && mattrib " + m + flags + " " + dos));
        }
        reopen();
    }
    Volume& volume() { return *volume_; }
    void reopen() {
        volume_.reset();
        std::string problem;
        volume_ = platform::openImageVolume(image_.file, problem);
        ASSERT_TRUE(volume_) << problem;
    }
    void close() { volume_.reset(); }
    // Joins two peers: mdir gives names, sizes and times, mattrib the attribute bits.
    ShownListing peerList(const std::string& dir) {
        ShownListing out;
        fattest::MdirListing listing = fattest::mdirOf(image_, dir);
        std::map<std::string, uint8_t> attrs = fattest::mattribOf(image_, dir);
        for (const auto& [name, e] : listing.entries) {
            Shown s;
            s.folder = e.directory;
            s.size = e.size;
            // The mattrib map is looked up by the upper-case long name where there is one, else by
            // the 8.3 name. A name it does not hold yields 0 through operator[], and the
            // comparison then shows the difference.
            s.attr =
                static_cast<uint8_t>((e.directory ? kDir : 0) |
                                     attrs[upperAscii(e.longName.empty() ? name : e.longName)]);
            s.stamp = fromText(e.stamp);
            s.shortName = name;
            // A folder's long name is dropped, because asShown asks identify for files only.
            if (!e.directory) s.longName = e.longName;
            out[name] = s;
        }
        return out;
    }
    std::string peerRead(const std::string& path) { return fattest::mtype(image_, "::/" + path); }

  private:
    testsupport::TempTree scratch_;
    fattest::VolumeAt image_;
    std::unique_ptr<Volume> volume_;
};

// The tests' own drive, filled and read back through its maps.
class MemoryDrive {
  public:
    static constexpr uint8_t kShownAttr = 0xFF;
    static constexpr bool kListsLongNames = true;

    void build() {
        disk_.now = dosTime("2010-10-10 10:10:10");
        for (const Item& item : sampleTree()) {
            std::string path = item.path, longName;
            // For a path without a slash rfind gives npos, and adding 1 wraps to 0, so the whole
            // path is the name.
            std::string name = path.substr(path.rfind('/') + 1);
            // The maps are keyed by 8.3 names, so the short name is supplied by hand: "DIR/Long
            // File Name.txt" is stored as "DIR\LONGFI~1.TXT" with the long name beside it.
            if (name == "Long File Name.txt") {
                longName = name;
                path.replace(path.size() - name.size(), name.size(), "LONGFI~1.TXT");
            }
            std::replace(path.begin(), path.end(), '/', '\\');
            if (item.folder) {
                disk_.addFolder(path, dosTime(item.stamp));
            } else {
                disk_.addFile(path, {longName, static_cast<uint8_t>(item.attr | kArchive),
                                     dosTime(item.stamp), item.content});
            }
        }
        reopen();
    }
    Volume& volume() { return *volume_; }
    // A new volume over the same disk_, so what was written outlives close and reopen as it does
    // on the other drives.
    void reopen() { volume_ = std::make_unique<testsupport::MemoryVolume>(disk_); }
    void close() { volume_.reset(); }
    ShownListing peerList(const std::string& dir) {
        ShownListing out;
        std::string key = upperAscii(dir);
        std::replace(key.begin(), key.end(), '/', '\\');
        // at() throws for an unknown folder, so a wrong path fails the test instead of passing as
        // an empty listing.
        for (const auto& [name, e] : disk_.folders.at(key).entries) {
            Shown s;
            s.folder = (e.attr & kDir) != 0;
            s.size = s.folder ? 0 : static_cast<int64_t>(e.bytes.size());
            s.attr = e.attr;
            s.stamp = fromDos(e.time, true);
            s.shortName = name;
            if (!s.folder) s.longName = e.longName;
            out[name] = s;
        }
        return out;
    }
    std::string peerRead(const std::string& path) {
        std::string key = upperAscii(path);
        std::replace(key.begin(), key.end(), '/', '\\');
        // The path must have a folder part, as "DIR/NEW.TXT" has. Without a backslash the whole
        // key would be taken for both the folder and the file, and the lookup would throw.
        size_t cut = key.rfind('\\');
        return disk_.folders.at(key.substr(0, cut)).entries.at(key.substr(cut + 1)).bytes;
    }

  private:
    testsupport::MemoryDisk disk_;
    std::unique_ptr<Volume> volume_;
};

// Gives each test a freshly filled drive and the helpers that turn the volume's answers into the
// peer's form. Tests act through volume(), and compare asShown with the drive's peerList.
template <typename Drive>
class DriveContract : public ::testing::Test {
  protected:
    void SetUp() override {
        // The memory drive needs no outside tools, so it runs even where the other two are
        // skipped. A skip here returns before build, and the test body does not run.
        if (!std::is_same_v<Drive, MemoryDrive> && !fattest::havePeerTools())
            GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
        drive.build();
    }

    Volume& volume() { return drive.volume(); }

    std::vector<VolumeEntry> listed(const PathParts& dir) {
        std::vector<VolumeEntry> out;
        // An EXPECT, because ASSERT cannot be used in a function that returns a value; after a
        // failure the caller gets whatever the list call left in out.
        EXPECT_EQ(volume().list(dir, out), 0) << join(dir);
        return out;
    }

    // The long name of a file of dir as identify gives it.
    std::string longNameOf(const PathParts& dir, const std::string& shortName) {
        PathParts path = dir;
        path.push_back(shortName);
        FileIdentity id;
        EXPECT_EQ(volume().identify(path, id), 0) << join(path);
        // The name must be passed as the listing spells it, because identify has to give back the
        // same text.
        EXPECT_EQ(id.shortName, shortName) << join(path);
        return id.longName;
    }

    // The 8.3 name of the file of dir with this long name.
    std::string shortNameOf(const PathParts& dir, const std::string& longName) {
        for (const VolumeEntry& e : listed(dir)) {
            // Asks identify for each file in turn, since not every drive puts long names in its
            // listing.
            if (!(e.attr & kDir) && longNameOf(dir, e.name.str()) == longName) return e.name.str();
        }
        ADD_FAILURE() << longName << " not listed in " << join(dir);
        return {};
    }

    // What the volume shows of dir, as the peer would show it.
    ShownListing asShown(const PathParts& dir) {
        ShownListing out;
        for (const VolumeEntry& e : listed(dir)) {
            // A volume label entry is left out along with the dots, as it is neither a file nor a
            // folder.
            if (e.name == "." || e.name == ".." || (e.attr & platform::kAttrVolume)) continue;
            Shown s;
            s.folder = (e.attr & kDir) != 0;
            s.size = s.folder ? 0 : e.size;
            s.attr = e.attr & Drive::kShownAttr;
            // The image's stamps are read without seconds, to match those from mdir, which have
            // none.
            s.stamp = fromDos(e.time, !std::is_same_v<Drive, ImageDrive>);
            bool byHostName = std::is_same_v<Drive, HostDrive>;
            s.shortName = byHostName ? "" : e.name.str();
            if (!s.folder) s.longName = longNameOf(dir, e.name.str());
            if (Drive::kListsLongNames) {
                // Listing and identify must agree. For a folder s.longName is empty, so the
                // listing must give none either, which holds as long as the sample's folders have
                // plain upper-case names.
                EXPECT_EQ(e.longName.str(), s.longName) << e.name;
            }
            // The key follows the peer: on the host the long name if there is one, else the 8.3
            // name; on the other drives the 8.3 name.
            out[upperAscii(byHostName && !e.longName.empty() ? e.longName.str() : e.name.str())] =
                s;
        }
        return out;
    }

    // Writes bytes to a file made by mode, in pieces of the sizes a copy uses.
    void writeFile(const PathParts& path, OpenMode mode, const std::string& bytes) {
        std::unique_ptr<VolumeFile> file;
        ASSERT_EQ(volume().open(path, mode, file), 0) << join(path);
        // 70000 bytes go out as 17 full pieces and one of 368. An empty string writes nothing but
        // still makes the file.
        for (size_t at = 0; at < bytes.size(); at += 4096) {
            size_t put = 0, n = std::min<size_t>(4096, bytes.size() - at);
            ASSERT_EQ(file->write(bytes.data() + at, n, put), 0);
            // A short write counts as a failure even when the call returns 0.
            ASSERT_EQ(put, n);
        }
        ASSERT_EQ(file->close(), 0);
    }

    std::string readFile(const PathParts& path) {
        std::unique_ptr<VolumeFile> file;
        EXPECT_EQ(volume().open(path, OpenMode::read, file), 0) << join(path);
        // The EXPECT above does not stop the function, so a failed open has to leave here before
        // the pointer is used.
        if (!file) return {};
        std::string out;
        char block[1000];
        // got starts at 1 only to enter the loop; a read that delivers 0 bytes marks the end of
        // the file.
        for (size_t got = 1; got != 0;) {
            EXPECT_EQ(file->read(block, sizeof block, got), 0);
            out.append(block, got);
        }
        EXPECT_EQ(file->close(), 0);
        return out;
    }

    // {"DIR", "SUB"} becomes "\DIR\SUB"; the root gives an empty string. Used for failure messages
    // only.
    static std::string join(const PathParts& parts) {
        std::string out;
        for (const std::string& p : parts) out += "\\" + p;
        return out;
    }

    Drive drive;
};

// Puts a readable name for the drive into the test names where googletest would otherwise use the
// type's index.
struct DriveNames {
    template <typename Drive>
    static std::string GetName(int) {
        if (std::is_same_v<Drive, HostDrive>) return "HostFolder";
        if (std::is_same_v<Drive, ImageDrive>) return "FatImage";
        return "MemoryDrive";
    }
};
using Drives = ::testing::Types<HostDrive, ImageDrive, MemoryDrive>;
// Each TYPED_TEST below runs once for every type in Drives. The fixture is a template, so its
// members have to be reached through this->.
TYPED_TEST_SUITE(DriveContract, Drives, DriveNames);

// The root, DIR and DIR\SUB, in that order; the hints test relies on index 2 being SUB.
const std::vector<PathParts> kFolders = {{}, {"DIR"}, {"DIR", "SUB"}};

TYPED_TEST(DriveContract, ListsWhatThePeerShows) {
    for (const PathParts& dir : kFolders) {
        std::vector<VolumeEntry> entries = this->listed(dir);
        // "." and ".." first below the root, never in it.
        size_t dots = 0;
        while (dots < entries.size() && (entries[dots].name == "." || entries[dots].name == ".."))
            ++dots;
        // An ASSERT, because the lines below index the first two entries.
        ASSERT_EQ(dots, dir.empty() ? 0u : 2u) << this->join(dir);
        if (!dir.empty()) {
            EXPECT_EQ(entries[0].name, ".");
            EXPECT_EQ(entries[1].name, "..");
            EXPECT_TRUE(entries[0].attr & kDir);
            EXPECT_TRUE(entries[1].attr & kDir);
        }
        for (size_t i = dots; i < entries.size(); ++i) {
            EXPECT_NE(entries[i].name, ".");
            EXPECT_NE(entries[i].name, "..");
            // The 8.3 names must come in upper case already, whatever the drive stores.
            EXPECT_EQ(entries[i].name.str(), upperAscii(entries[i].name.str()));
        }
        std::string peerDir;
        for (const std::string& p : dir) peerDir += (peerDir.empty() ? "" : "/") + p;
        // Both sides are maps sorted by name, so this compares contents and not the order of the
        // listing.
        EXPECT_EQ(this->asShown(dir), this->drive.peerList(peerDir)) << this->join(dir);
    }
    // Found by its 8.3 name in any case, and where the listing holds long
    // names, by its long name.
    std::string shortName = this->shortNameOf({"DIR"}, "Long File Name.txt");
    // The short name is looked up and not written out, because each drive may form it differently.
    EXPECT_EQ(this->readFile({"DIR", shortName}), sampleTree()[4].content);
    EXPECT_EQ(this->readFile({"dir", "readme.txt"}), "hello\r\n");
    // The image drive is left out here, as its listing holds no long names.
    if (TypeParam::kListsLongNames) {
        EXPECT_EQ(this->readFile({"DIR", "long file name.TXT"}), sampleTree()[4].content);
    }
}

// Lists DIR once without filters and checks each filtered listing against it in both directions:
// what comes back must belong to the whole listing, and what the filters want must come back.
TYPED_TEST(DriveContract, DeliversByNameWishAndFilterWhatTheWholeListingHolds) {
    const PathParts dir = {"DIR"};
    std::vector<VolumeEntry> whole = this->listed(dir);
    using Filter = Volume::EntryFilter;
    auto named = [](const char* text) {
        return Filter([text](const VolumeEntry& e) {
            // The 8.3 name has to match exactly, the long name in any case.
            return e.name == text || upperAscii(e.longName.str()) == upperAscii(text);
        });
    };
    Filter notesOrLong = [](const VolumeEntry& e) {
        return e.name == "NOTES.TXT" || upperAscii(e.longName.str()) == "LONG FILE NAME.TXT";
    };
    Filter filesOnly = [](const VolumeEntry& e) { return (e.attr & kDir) == 0; };
    Filter hiddenFiles = [](const VolumeEntry& e) { return (e.attr & kHidden) != 0; };
    Filter none = [](const VolumeEntry&) { return false; };
    struct Case {
        const char* what;
        Filter byName, keep;
    };
    const Case cases[] = {
        {"one name", named("README.TXT"), {}},
        {"a long name", named("long file name.txt"), {}},
        {"two names", notesOrLong, {}},
        {"no name", none, {}},
        {"files", {}, filesOnly},
        {"hidden files", {}, hiddenFiles},
        {"a name, kept by the same test", named("SUB"), named("SUB")},
        {"two names, one kept", notesOrLong,
         [](const VolumeEntry& e) { return e.name == "NOTES.TXT"; }},
    };
    for (const Case& c : cases) {
        Volume::ListRequest request{.dir = dir};
        // An empty std::function tests false and becomes a null pointer, which asks for no filter.
        // The request holds only pointers, so the filters have to outlive the call.
        request.byName = c.byName ? &c.byName : nullptr;
        request.keep = c.keep ? &c.keep : nullptr;
        std::vector<VolumeEntry> got;
        ASSERT_EQ(this->volume().list(request, got), 0) << c.what;
        // In the whole listing's order, each entry as the whole listing has it.
        size_t at = 0;
        // at moves forward only. An entry that comes too late in the order finds no match in the
        // rest, runs at to the end and trips the ASSERT.
        for (const VolumeEntry& e : got) {
            while (at < whole.size() && whole[at].name != e.name) ++at;
            ASSERT_LT(at, whole.size()) << c.what << ": " << e.name << " out of order or unknown";
            EXPECT_EQ(e.attr, whole[at].attr) << c.what << ": " << e.name;
            EXPECT_EQ(e.size, whole[at].size) << c.what << ": " << e.name;
            EXPECT_EQ(e.time, whole[at].time) << c.what << ": " << e.name;
            EXPECT_EQ(e.longName.str(), whole[at].longName.str()) << c.what << ": " << e.name;
            // keep is binding, so nothing that fails it may come back. byName is only a wish: a
            // drive may deliver other names too, which is why there is no such check for it.
            if (c.keep) {
                EXPECT_TRUE(c.keep(e)) << c.what << ": " << e.name << " not kept";
            }
        }
        // Nothing the caller wants is left out.
        for (const VolumeEntry& e : whole) {
            bool wanted = (!c.byName || c.byName(e)) && (!c.keep || c.keep(e));
            bool delivered = std::any_of(got.begin(), got.end(),
                                         [&e](const VolumeEntry& g) { return g.name == e.name; });
            if (wanted) {
                EXPECT_TRUE(delivered) << c.what << ": " << e.name << " left out";
            }
        }
    }
    std::vector<VolumeEntry> hidden;
    Volume::ListRequest request{.dir = dir, .keep = &hiddenFiles};
    ASSERT_EQ(this->volume().list(request, hidden), 0);
    // Pins an actual number, since a drive that lost the hidden bit in every listing would still
    // agree with itself above. HIDDEN.SYS is the only such entry in DIR.
    ASSERT_EQ(hidden.size(), (TypeParam::kShownAttr & kHidden) != 0 ? 1u : 0u);
}

// Lists each folder with all six combinations of reads and readsLongNames and checks that the
// fields asked for equal those of a plain listing. Fields that were not asked for are left
// unchecked, so a drive may skip the work of filling them.
TYPED_TEST(DriveContract, FillsInWhatTheCallerReads) {
    for (const PathParts& dir : kFolders) {
        std::vector<VolumeEntry> whole = this->listed(dir);
        for (SearchReads reads :
             {SearchReads::namesAndKinds, SearchReads::sizes, SearchReads::everything}) {
            for (bool longNames : {false, true}) {
                std::vector<VolumeEntry> got;
                Volume::ListRequest request{
                    .dir = dir, .reads = reads, .readsLongNames = longNames};
                ASSERT_EQ(this->volume().list(request, got), 0);
                // Asking for less must not change which entries come or their order, as the loop
                // compares them by index.
                ASSERT_EQ(got.size(), whole.size()) << this->join(dir);
                for (size_t i = 0; i < got.size(); ++i) {
                    const VolumeEntry &e = got[i], &w = whole[i];
                    std::string where = this->join(dir) + "\\" + w.name.str() + " reads " +
                                        std::to_string(static_cast<int>(reads)) +
                                        (longNames ? " with long names" : "");
                    EXPECT_EQ(e.name, w.name) << where;
                    // The directory bit is owed at every level, because callers need it to tell
                    // folders from files.
                    EXPECT_EQ(e.attr & kDir, w.attr & kDir) << where;
                    // Folders have attributes and time filled in even for namesAndKinds; ".." is
                    // exempt.
                    if ((w.attr & kDir) && w.name != "..") {
                        EXPECT_EQ(e.attr, w.attr) << where;
                        EXPECT_EQ(e.time, w.time) << where;
                    }
                    // From sizes upward a file's size and time must both be right. Its other
                    // attribute bits are promised only by everything.
                    if (reads != SearchReads::namesAndKinds && !(w.attr & kDir)) {
                        EXPECT_EQ(e.size, w.size) << where;
                        EXPECT_EQ(e.time, w.time) << where;
                    }
                    if (reads == SearchReads::everything) {
                        EXPECT_EQ(e.attr, w.attr) << where;
                    }
                    // A long name that was not asked for may be left empty, but if one is given it
                    // must be the right one.
                    if (longNames || !e.longName.empty()) {
                        EXPECT_EQ(e.longName.str(), w.longName.str()) << where;
                    }
                }
            }
        }
    }
}

TYPED_TEST(DriveContract, KeysTellFoldersApart) {
    std::vector<FolderKey> keys;
    for (const PathParts& dir : kFolders) {
        FolderKey key;
        std::vector<VolumeEntry> entries;
        ASSERT_EQ(this->volume().list(dir, entries, &key), 0);
        FolderKey again;
        // The same folder through the request form of list; both ways must give the same key.
        ASSERT_EQ(this->volume().list({.dir = dir, .keep = nullptr, .key = &again}, entries), 0);
        EXPECT_EQ(key, again) << this->join(dir);
        // A drive may leave a key unknown. Such keys still have to be equal for the same folder,
        // but they say nothing about different ones and are not compared below.
        if (key.known) keys.push_back(key);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        // Starts at i + 1, so each pair is compared once and no key with itself.
        for (size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]) << i << " " << j;
    }
}

// Gives the hints one after another, in an order no orderly walk would have, and lists all folders
// again after each one. Hints may speed a drive up but must not alter any answer.
TYPED_TEST(DriveContract, HintsInAnyOrderChangeNothingThatIsListed) {
    std::vector<std::vector<VolumeEntry>> before;
    for (const PathParts& dir : kFolders) before.push_back(this->listed(dir));
    Volume& v = this->volume();
    // Covers an end before any begin, two begins in a row, folders announced outside a walk, a
    // missing folder and a file announced as a folder.
    const std::vector<std::function<void()>> hints = {
        [&v] { v.walkEnds(); },
        [&v] { v.willList({"DIR"}, SearchReads::everything); },
        [&v] { v.walkBegins(); },
        [&v] { v.walkBegins(); },
        [&v] {
            v.willList({"DIR", "SUB"}, SearchReads::namesAndKinds);
        },
        [&v] { v.willList({"NOWHERE"}, SearchReads::sizes); },
        [&v] { v.willList({"ROOT.TXT"}, SearchReads::sizes); },
        [&v] { v.willList({}, SearchReads::sizes); },
        [&v] { v.walkEnds(); },
        [&v] { v.walkEnds(); },
        [&v] { v.willList({"DIR"}, SearchReads::namesAndKinds); },
    };
    for (size_t h = 0; h < hints.size(); ++h) {
        hints[h]();
        for (size_t d = 0; d < kFolders.size(); ++d) {
            std::vector<VolumeEntry> now = this->listed(kFolders[d]);
            // An ASSERT, so that the loop below cannot index past the shorter listing.
            ASSERT_EQ(now.size(), before[d].size()) << "after hint " << h;
            for (size_t i = 0; i < now.size(); ++i) {
                EXPECT_EQ(now[i].name, before[d][i].name) << "after hint " << h;
                EXPECT_EQ(now[i].attr, before[d][i].attr) << "after hint " << h;
                EXPECT_EQ(now[i].size, before[d][i].size) << "after hint " << h;
                EXPECT_EQ(now[i].time, before[d][i].time) << "after hint " << h;
            }
        }
    }
    // A walk that announced a folder still sees what is written there.
    v.walkBegins();
    v.willList({"DIR", "SUB"}, SearchReads::everything);
    // Written after the folder was announced, so a drive that has read it ahead must notice the
    // change. The size of 3 shows that the entry is current and not just the name.
    this->writeFile({"DIR", "SUB", "NEW.DAT"}, OpenMode::create, "new");
    std::vector<VolumeEntry> sub = this->listed({"DIR", "SUB"});
    EXPECT_TRUE(std::any_of(sub.begin(), sub.end(), [](const VolumeEntry& e) {
        return e.name == "NEW.DAT" && e.size == 3;
    }));
    v.walkEnds();
    EXPECT_EQ(this->volume().remove({"DIR", "SUB", "NEW.DAT"}), 0);
    // before[2] is SUB as it was at the start, so the removed file must be gone from the listing
    // after the walk has ended.
    EXPECT_EQ(this->listed({"DIR", "SUB"}).size(), before[2].size());
}

TYPED_TEST(DriveContract, FilesReadBackWhatWasWrittenAndThePeerReadsItToo) {
    // Longer than 64 KiB and not a multiple of writeFile's pieces, so that the last piece is a
    // partial one.
    const std::string big = fattest::patternBytes(70000, 9);
    this->writeFile({"DIR", "NEW.TXT"}, OpenMode::create, big);
    EXPECT_EQ(this->readFile({"DIR", "NEW.TXT"}), big);
    this->writeFile({"DIR", "NEW.TXT"}, OpenMode::append, "tail");
    EXPECT_EQ(this->readFile({"DIR", "NEW.TXT"}), big + "tail");
    // NOTES.TXT held 1000 bytes and now gets 9. Reading back just those shows that create cuts off
    // the old contents.
    this->writeFile({"DIR", "NOTES.TXT"}, OpenMode::create, "short now");
    EXPECT_EQ(this->readFile({"DIR", "NOTES.TXT"}), "short now");
    FileIdentity id;
    ASSERT_EQ(this->volume().identify({"DIR", "NEW.TXT"}, id), 0);
    EXPECT_EQ(id.shortName, "NEW.TXT");
    EXPECT_EQ(id.attr & (kDir | kRO), 0);
    // sync takes a path and is called here when the file is already closed.
    EXPECT_EQ(this->volume().sync({"DIR", "NEW.TXT"}), 0);

    // The same after the drive is closed, and as the peer reads it.
    this->drive.close();
    EXPECT_EQ(this->drive.peerRead("DIR/NEW.TXT"), big + "tail");
    EXPECT_EQ(this->drive.peerRead("DIR/NOTES.TXT"), "short now");
    ShownListing peer = this->drive.peerList("DIR");
    // Checked before peer["NEW.TXT"], which would otherwise add an empty entry for a missing name.
    ASSERT_EQ(peer.count("NEW.TXT"), 1u);
    EXPECT_EQ(peer["NEW.TXT"].size, static_cast<int64_t>(big.size() + 4));
    // The peer has read the drive while it was closed; a newly opened volume must show the same
    // listing.
    this->drive.reopen();
    EXPECT_EQ(this->asShown({"DIR"}), this->drive.peerList("DIR"));
}

TYPED_TEST(DriveContract, RenamesReplacesAndRemovesAsThePeerThenShows) {
    Volume& v = this->volume();
    ASSERT_EQ(v.rename({"DIR", "NOTES.TXT"}, {"DIR", "MOVED.TXT"}), 0);
    this->writeFile({"DIR", "OLD.TXT"}, OpenMode::create, "old");
    // The source comes first: MOVED.TXT takes the place of OLD.TXT, so afterwards OLD.TXT holds
    // the 1000 bytes that began as NOTES.TXT, and the name MOVED.TXT is gone.
    ASSERT_EQ(v.replace({"DIR", "MOVED.TXT"}, {"DIR", "OLD.TXT"}), 0);
    this->writeFile({"DIR", "GONE.TXT"}, OpenMode::create, "gone");
    ASSERT_EQ(v.remove({"DIR", "GONE.TXT"}), 0);
    EXPECT_EQ(this->readFile({"DIR", "OLD.TXT"}), sampleTree()[3].content);
    // Closed before the peer looks, so that it sees the finished state of the drive.
    this->drive.close();
    ShownListing peer = this->drive.peerList("DIR");
    EXPECT_EQ(peer.count("NOTES.TXT"), 0u);
    EXPECT_EQ(peer.count("MOVED.TXT"), 0u);
    EXPECT_EQ(peer.count("GONE.TXT"), 0u);
    ASSERT_EQ(peer.count("OLD.TXT"), 1u);
    EXPECT_EQ(peer["OLD.TXT"].size, 1000);
    EXPECT_EQ(this->drive.peerRead("DIR/OLD.TXT"), sampleTree()[3].content);
    this->drive.reopen();
    EXPECT_EQ(this->asShown({"DIR"}), this->drive.peerList("DIR"));
}

// createAs makes a file from a FileIdentity. The steps build on each other: id, file and made are
// reused, so each part starts from what the one before left in them.
TYPED_TEST(DriveContract, FilesMadeFromAnIdentityKeepWhatTheyTake) {
    Volume& v = this->volume();
    FileIdentity id;
    id.shortName = "COPY.TXT";
    id.longName = "Copy Of Notes.txt";
    id.attr = kArchive | kRO;
    id.time = dosTime("1999-09-09 09:09:10");
    std::unique_ptr<VolumeFile> file;
    std::string made;
    // made receives the 8.3 name the file really got, and the later lookups use that instead of
    // the name asked for.
    ASSERT_EQ(v.createAs({"DIR", "COPY.TXT"}, id, Takes::everything, file, made), 0);
    EXPECT_FALSE(made.empty());
    size_t put = 0;
    // The identity is read-only, yet the handle from createAs must still accept the contents.
    ASSERT_EQ(file->write("copy", 4, put), 0);
    ASSERT_EQ(file->close(), 0);
    file.reset();
    FileIdentity back;
    ASSERT_EQ(v.identify({"DIR", made}, back), 0);
    EXPECT_EQ(back.shortName, made);
    EXPECT_EQ(back.longName, "Copy Of Notes.txt");
    // Writing and closing must not put the current time in place of the one taken from the
    // identity.
    EXPECT_EQ(back.time, id.time);
    EXPECT_EQ(back.attr & TypeParam::kShownAttr, id.attr & TypeParam::kShownAttr);
    // Long names are compared without regard to case, so the new file's name counts as taken in
    // lower case too.
    EXPECT_FALSE(v.longNameFree({"DIR", "X.TXT"}, "copy of notes.txt"));
    EXPECT_TRUE(v.longNameFree({"DIR", "X.TXT"}, "Another Name.txt"));

    // Beside a file that holds the 8.3 name, by a name made from the long one.
    id.longName = "Read Me Again.txt";
    // README.TXT already exists, but the long name is free, so the file is made under another 8.3
    // name and the old one stays as it was.
    ASSERT_EQ(v.createAs({"DIR", "README.TXT"}, id, Takes::everything, file, made), 0);
    EXPECT_NE(made, "README.TXT");
    ASSERT_EQ(file->close(), 0);
    file.reset();
    EXPECT_EQ(this->readFile({"DIR", "README.TXT"}), "hello\r\n");
    ASSERT_EQ(v.identify({"DIR", made}, back), 0);
    EXPECT_EQ(back.longName, "Read Me Again.txt");
    // Without a free long name it never replaces a file.
    for (const char* longName : {"Long File Name.txt", ""}) {
        // First a long name already in use in DIR, then none at all; neither leaves a way to avoid
        // NOTES.TXT, so the call has to refuse.
        id.longName = longName;
        EXPECT_EQ(v.createAs({"DIR", "NOTES.TXT"}, id, Takes::everything, file, made),
                  platform::kErrAccessDenied)
            << longName;
        EXPECT_FALSE(file);
        file.reset();
    }
    EXPECT_EQ(this->readFile({"DIR", "NOTES.TXT"}), sampleTree()[3].content);

    // The time alone: over the file of that name, which keeps its attributes.
    id.time = dosTime("2005-05-05 05:05:06");
    // id still has the read-only bit from above and by now an empty long name. With timeOnly
    // neither counts: the existing file is overwritten and only its time comes from id.
    ASSERT_EQ(v.createAs({"DIR", "NOTES.TXT"}, id, Takes::timeOnly, file, made), 0);
    ASSERT_EQ(file->write("kept", 4, put), 0);
    ASSERT_EQ(file->close(), 0);
    file.reset();
    ASSERT_EQ(v.identify({"DIR", "NOTES.TXT"}, back), 0);
    EXPECT_EQ(back.time, id.time);
    // Shows that the identity's read-only bit was not taken over.
    EXPECT_EQ(back.attr & kRO, 0);
    EXPECT_EQ(this->readFile({"DIR", "NOTES.TXT"}), "kept");

    this->drive.close();
    this->drive.reopen();
    EXPECT_EQ(this->asShown({"DIR"}), this->drive.peerList("DIR"));
}

TYPED_TEST(DriveContract, RefusesWithDosErrorNumbersAndChangesNothing) {
    Volume& v = this->volume();
    std::vector<std::vector<VolumeEntry>> before;
    // Taken before any refused call, to be compared with the state after all of them.
    for (const PathParts& dir : kFolders) before.push_back(this->listed(dir));
    std::unique_ptr<VolumeFile> file;
    std::vector<VolumeEntry> entries;
    FileIdentity id;
    using platform::kErrAccessDenied, platform::kErrFileNotFound, platform::kErrPathNotFound;
    struct Case {
        const char* what;
        // Wrapped in a function so that the call is made in the loop below and not while the table
        // is built.
        std::function<int()> call;
        int error;
    };
    // The pattern behind the numbers: a missing folder on the way, or listing something that is
    // not a folder, gives path not found; a missing last name gives file not found; an existing
    // entry that forbids the operation gives access denied.
    const Case cases[] = {
        {"list a missing folder", [&] { return v.list({"NOWHERE"}, entries); }, kErrPathNotFound},
        {"list a file", [&] { return v.list({"ROOT.TXT"}, entries); }, kErrPathNotFound},
        {"list below a missing folder",
         [&] {
             return v.list({"NOWHERE", "SUB"}, entries);
         },
         kErrPathNotFound},
        {"read a missing file",
         [&] {
             return v.open({"DIR", "MISSING.TXT"}, OpenMode::read, file);
         },
         kErrFileNotFound},
        {"read in a missing folder",
         [&] {
             return v.open({"NOWHERE", "A.TXT"}, OpenMode::read, file);
         },
         kErrPathNotFound},
        {"read a folder",
         [&] {
             return v.open({"DIR", "SUB"}, OpenMode::read, file);
         },
         kErrAccessDenied},
        {"append to a missing file",
         [&] {
             return v.open({"DIR", "MISSING.TXT"}, OpenMode::append, file);
         },
         kErrFileNotFound},
        {"create over a read-only file",
         [&] {
             return v.open({"DIR", "README.TXT"}, OpenMode::create, file);
         },
         kErrAccessDenied},
        {"create over a folder",
         [&] {
             return v.open({"DIR", "SUB"}, OpenMode::create, file);
         },
         kErrAccessDenied},
        {"create in a missing folder",
         [&] {
             return v.open({"NOWHERE", "A.TXT"}, OpenMode::create, file);
         },
         kErrPathNotFound},
        {"identify a missing file",
         [&] {
             return v.identify({"DIR", "MISSING.TXT"}, id);
         },
         kErrFileNotFound},
        {"identify in a missing folder",
         [&] {
             return v.identify({"NOWHERE", "A.TXT"}, id);
         },
         kErrPathNotFound},
        {"remove a missing file",
         [&] {
             return v.remove({"DIR", "MISSING.TXT"});
         },
         kErrFileNotFound},
        {"remove a read-only file",
         [&] {
             return v.remove({"DIR", "README.TXT"});
         },
         kErrAccessDenied},
        {"remove a folder",
         [&] {
             return v.remove({"DIR", "SUB"});
         },
         kErrAccessDenied},
        {"sync a missing file",
         [&] {
             return v.sync({"DIR", "MISSING.TXT"});
         },
         kErrFileNotFound},
        {"rename a missing file",
         [&] {
             return v.rename({"DIR", "MISSING.TXT"}, {"DIR", "B.TXT"});
         },
         kErrFileNotFound},
        {"rename onto a file",
         [&] {
             return v.rename({"DIR", "NOTES.TXT"}, {"DIR", "README.TXT"});
         },
         kErrAccessDenied},
        {"replace a read-only file",
         [&] {
             return v.replace({"DIR", "NOTES.TXT"}, {"DIR", "README.TXT"});
         },
         kErrAccessDenied},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.error) << c.what;
        // A refused open must leave the pointer empty. The reset afterwards keeps one failing case
        // from making the following ones fail as well.
        EXPECT_FALSE(file) << c.what << " gave a file";
        file.reset();
    }
    for (size_t d = 0; d < kFolders.size(); ++d) {
        std::vector<VolumeEntry> now = this->listed(kFolders[d]);
        ASSERT_EQ(now.size(), before[d].size()) << this->join(kFolders[d]);
        for (size_t i = 0; i < now.size(); ++i) {
            EXPECT_EQ(now[i].name, before[d][i].name);
            EXPECT_EQ(now[i].size, before[d][i].size) << now[i].name;
            EXPECT_EQ(now[i].attr, before[d][i].attr) << now[i].name;
        }
    }
    // A change that kept the size would not show in the listings, so the contents of the two files
    // most of the refused calls aim at are read as well.
    EXPECT_EQ(this->readFile({"DIR", "README.TXT"}), "hello\r\n");
    EXPECT_EQ(this->readFile({"DIR", "NOTES.TXT"}), sampleTree()[3].content);
}

}  // namespace
