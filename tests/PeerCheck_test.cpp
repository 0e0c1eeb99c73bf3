// Every read Torvenil makes of a disk, compared with what the peer tools read
// of the same disk, on disks the peers made: FAT12, FAT16 and FAT32 volumes
// with mkfs.fat's own cluster sizes, MBR disks with primary and logical
// partitions, a GPT disk, a disk of 4096-byte sectors, fixed and dynamic VHD
// and qcow2 over a backing file, and a host drive.
//
// Each field comes from the peer view that shows it: 8.3 names, sizes, dates
// and minutes from mdir, seconds from the raw directory entry, attributes
// from mattrib, the byte totals from mdir's entries, the partitions from
// sfdisk --json on the raw form of the disk, the state of a volume after each
// write command from fsck.fat -n and (for qcow2) qemu-img check. mtools runs
// with code page 437, the code page of the names Torvenil reads. A mismatch
// names the entry and both views.
//
// TORVENIL_PEER_FILES (bench/peer-check.sh) sets how many extra files the
// volumes get, for the large shapes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/ImageVolume.h"
#include "platform/base/Volume.h"
#include "platform/host/HostVolume.h"
#include "platform/names/CodePage.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace {

namespace fs = std::filesystem;
using fattest::peerOutput;
using fattest::shell;
using fattest::shellOutput;
using fattest::shq;
using fattest::upperAscii;
using platform::PathParts;
using platform::VolumeEntry;

int extraFiles() {
    const char* n = std::getenv("TORVENIL_PEER_FILES");
    return n != nullptr ? std::max(0, std::atoi(n)) : 40;
}

std::string programPath() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "torvenil").string();
}

// One entry as Torvenil's volume lists it. Paths are slash-separated below
// the root: short is the 8.3 path, shown the long name where there is one.
struct SeenEntry {
    std::string shortName;  // UTF-8
    std::string stored;     // the 8.3 name in code page 437
    std::string shown;      // long name or 8.3 name, UTF-8
    uint8_t attr = 0;
    int64_t size = 0;
    uint32_t time = 0;
};
// By directory (8.3 path, "" for the root), then by 8.3 name in upper case.
using SeenTree = std::map<std::string, std::map<std::string, SeenEntry>>;

void walk(platform::Volume& volume, const PathParts& dir, const std::string& at, SeenTree& out) {
    std::vector<VolumeEntry> entries;
    ASSERT_EQ(volume.list(dir, entries), 0) << "Torvenil cannot list /" << at;
    auto& here = out[at];
    for (const VolumeEntry& e : entries) {
        if (e.name == "." || e.name == ".." || (e.attr & platform::kAttrVolume)) continue;
        SeenEntry s;
        s.stored = e.name.str();
        s.shortName = platform::names::toUtf8(s.stored);
        s.shown = e.longName.empty() ? s.shortName : platform::names::toUtf8(e.longName.str());
        s.attr = e.attr;
        s.size = e.size;
        s.time = e.time;
        here[upperAscii(s.shortName)] = s;
        if (e.attr & platform::kAttrDirectory) {
            PathParts sub = dir;
            sub.push_back(e.name.str());
            walk(volume, sub, at.empty() ? s.shortName : at + "/" + s.shortName, out);
        }
    }
}

std::string dosDate(uint32_t time) {
    char text[32];
    uint32_t date = time >> 16;
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980 + (date >> 9),
                  (date >> 5) & 15, date & 31, (time >> 11) & 31, (time >> 5) & 63);
    return text;
}

std::string describe(const SeenEntry& e) {
    std::ostringstream out;
    out << "size " << e.size << ", " << dosDate(e.time) << ", attributes 0x" << std::hex
        << int{e.attr};
    return out.str();
}

// A FAT volume the peers read: a file in raw form and where the volume lies.
struct PeerVolume {
    std::string raw;
    uint64_t offset = 0;
    std::string mtools() const {
        return "-i " + shq(raw + (offset != 0 ? "@@" + std::to_string(offset) : ""));
    }
};

// The peers' views of one directory, as the image fixture reads them.
fattest::MdirListing mdirOf(const PeerVolume& v, const std::string& dir) {
    return fattest::mdirOf({v.raw, v.offset}, dir);
}
std::map<std::string, uint8_t> mattribOf(const PeerVolume& v, const std::string& dir) {
    return fattest::mattribOf({v.raw, v.offset}, dir);
}

// The packed 11-byte form of an 8.3 name in code page 437.
std::string packed(const std::string& cp437Name) {
    size_t dot = cp437Name.find('.');
    std::string base = cp437Name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : cp437Name.substr(dot + 1);
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + ext;
}

// The write stamps of every 32-byte slot of the volume bytes whose name,
// attributes and size are those of a file entry: name+attr+size -> stamps.
std::multimap<std::string, uint32_t> rawStamps(const PeerVolume& v, uint64_t volumeBytes) {
    std::multimap<std::string, uint32_t> out;
    std::ifstream in(v.raw, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(v.offset));
    std::string chunk(1 << 20, '\0');
    for (uint64_t done = 0; done < volumeBytes && in;) {
        in.read(chunk.data(),
                static_cast<std::streamsize>(std::min<uint64_t>(chunk.size(), volumeBytes - done)));
        size_t got = static_cast<size_t>(in.gcount());
        for (size_t at = 0; at + 32 <= got; at += 32) {
            const auto* e = reinterpret_cast<const unsigned char*>(chunk.data() + at);
            if (e[0] == 0 || e[0] == 0xE5 || (e[11] & 0x18) != 0 || e[11] == 0x0F) continue;
            uint32_t size = e[28] | e[29] << 8 | e[30] << 16 | uint32_t{e[31]} << 24;
            uint32_t time = e[22] | e[23] << 8 | e[24] << 16 | uint32_t{e[25]} << 24;
            out.emplace(chunk.substr(at, 12) + std::to_string(size), time);
        }
        done += got;
    }
    return out;
}

struct Figures {
    int entries = 0;
    int64_t bytes = 0;
};

// Compares every entry Torvenil lists on volume with the peers' view of v,
// whose first volumeBytes the raw scan for stamps reads.
Figures compareVolume(platform::Volume& volume, const PeerVolume& v, uint64_t volumeBytes,
                      const std::string& what) {
    SCOPED_TRACE(what);
    Figures figures;
    SeenTree seen;
    walk(volume, {}, "", seen);
    std::multimap<std::string, uint32_t> stamps = rawStamps(v, volumeBytes);
    for (const auto& [dir, entries] : seen) {
        fattest::MdirListing listing = mdirOf(v, dir);
        std::map<std::string, uint8_t> attrs = mattribOf(v, dir);
        int64_t bytes = 0;
        for (const auto& [key, e] : entries) {
            ++figures.entries;
            std::string where = "/" + (dir.empty() ? "" : dir + "/") + e.shortName;
            auto m = listing.entries.find(key);
            if (m == listing.entries.end()) {
                ADD_FAILURE() << where << ": Torvenil lists it (" << describe(e)
                              << "), mdir does not";
                continue;
            }
            bool directory = (e.attr & platform::kAttrDirectory) != 0;
            EXPECT_EQ(m->second.directory, directory) << where << ": directory in one view only";
            if (!directory) {
                bytes += e.size;
                EXPECT_EQ(e.size, m->second.size)
                    << where << ": size " << e.size << " in Torvenil, " << m->second.size
                    << " in mdir";
            }
            EXPECT_EQ(dosDate(e.time), m->second.stamp)
                << where << ": Torvenil " << dosDate(e.time) << ", mdir " << m->second.stamp;
            // mattrib names an entry by its long name where it has one.
            const std::string& longName = m->second.longName;
            if (e.shown != e.shortName) {
                EXPECT_EQ(e.shown, longName) << where << ": long name in Torvenil and mdir";
            }
            auto a = attrs.find(upperAscii(longName.empty() ? e.shortName : longName));
            if (a == attrs.end()) {
                ADD_FAILURE() << where << " (" << longName << "): mattrib does not show it";
            } else {
                EXPECT_EQ(e.attr & 0x27, a->second)
                    << where << ": attributes 0x" << std::hex << (e.attr & 0x27)
                    << " in Torvenil, 0x" << int{a->second} << " in mattrib";
            }
            if (!directory) {
                std::string raw =
                    packed(e.stored) + static_cast<char>(e.attr) + std::to_string(e.size);
                auto [from, to] = stamps.equal_range(raw);
                bool found = false;
                for (auto s = from; s != to; ++s) found = found || s->second == e.time;
                EXPECT_TRUE(found) << where << ": stamp " << std::hex << e.time << " (seconds "
                                   << std::dec << ((e.time & 31) * 2)
                                   << ") is in no raw entry of that name, attributes and size";
            }
        }
        for (const auto& [key, m] : listing.entries)
            if (!entries.count(key))
                ADD_FAILURE() << "/" << dir << "/" << key << ": mdir lists it (size " << m.size
                              << ", " << m.stamp << "), Torvenil does not";
        EXPECT_EQ(bytes, listing.totalBytes)
            << "/" << dir << ": " << bytes << " bytes in Torvenil's entries, " << listing.totalBytes
            << " in mdir's";
        figures.bytes += bytes;
    }
    return figures;
}

// The files every volume gets: the usual Windows tree (long names, hidden,
// system and read-only files), then stamps with odd seconds, empty and
// cluster-sized files, names beyond ASCII (code page 437 short names and
// long names), deep folders and extraFiles() more in one folder, as many of
// them as the volume holds with room to spare (40 KiB each, for clusters of
// up to 16 KiB as mkfs.fat picks them).
void fillVolume(const PeerVolume& v, const fattest::VolumeAt& at, const std::string& scratch) {
    fattest::fillWindowsTree(at, scratch);
    const struct {
        const char* dosPath;
        size_t size;
        const char* stamp;
    } more[] = {
        {"/WINDOWS/MEDIA/ODD.WAV", 4096, "2001-09-09 01:46:39"},
        {"/WINDOWS/MEDIA/EMPTY.WAV", 0, "1980-01-01 00:00:00"},
        {"/WINDOWS/MEDIA/\u00C9T\u00C9.WAV", 777, "2107-12-31 23:59:58"},
        {"/WINDOWS/MEDIA/Caf\u00E9 au lait.wav", 1500, "1999-12-31 23:59:59"},
        {"/WINDOWS/RECENT/Letter.lnk", 300, "2000-02-29 12:00:01"},
        {"/WINDOWS/TEMP/DEEP1/DEEP2/DEEP3/JUNK.TMP", 9000, "2003-03-03 03:03:03"},
    };
    std::string m = v.mtools();
    shellOutput("mmd " + m + " ::/WINDOWS/TEMP/DEEP1 ::/WINDOWS/TEMP/DEEP1/DEEP2 " +
                "::/WINDOWS/TEMP/DEEP1/DEEP2/DEEP3 ::/WINDOWS/FONTS");
    int n = 100;
    for (const auto& f : more) {
        std::string src = scratch + "/more" + std::to_string(n++);
        fattest::writeHostFile(src, fattest::patternBytes(f.size, n));
        peerOutput("touch -d '" + std::string(f.stamp) + "' " + shq(src) + " && mcopy -m -o " + m +
                   " " + shq(src) + " " + shq(std::string("::") + f.dosPath));
    }
    std::string many = scratch + "/FONTS";
    fs::create_directories(many);
    const int count = static_cast<int>(std::min<uint64_t>(extraFiles(), at.sizeBytes / (40 << 10)));
    for (int i = 0; i < count; ++i)
        fattest::writeHostFile(many + "/F" + std::to_string(i) + ".TTF",
                               fattest::patternBytes(100 + i % 3000, i));
    if (count > 0) shellOutput("mcopy -s -m -o " + m + " " + shq(many) + "/* ::/WINDOWS/FONTS/");
    fs::remove_all(many);
}

struct FsckGeometry {
    int bits = 0;
    uint64_t bytes = 0;  // the volume's size by its boot sector
};

FsckGeometry fsckGeometry(const PeerVolume& v, uint64_t sizeHint, const std::string& scratch) {
    std::string target = v.raw;
    if (v.offset != 0) {
        target = scratch + "/geometry.vol";
        shellOutput("dd if=" + shq(v.raw) + " of=" + shq(target) +
                    " iflag=skip_bytes,count_bytes skip=" + std::to_string(v.offset) +
                    " count=" + std::to_string(sizeHint) + " bs=1M status=none");
    }
    std::string report;
    shell("fsck.fat -v -n " + shq(target), &report);
    if (target != v.raw) fs::remove(target);
    std::smatch m;
    FsckGeometry g;
    if (std::regex_search(report, m, std::regex(R"((\d+) bit entries)"))) g.bits = std::stoi(m[1]);
    uint64_t sector = 0, total = 0;
    if (std::regex_search(report, m, std::regex(R"((\d+) bytes per logical sector)")))
        sector = std::stoull(m[1]);
    if (std::regex_search(report, m, std::regex(R"((\d+) sectors total)")))
        total = std::stoull(m[1]);
    g.bytes = sector * total;
    EXPECT_NE(g.bits, 0) << report;
    return g;
}

std::string sizeText(uint64_t bytes) {
    return bytes >= (uint64_t{10} << 20) ? std::to_string(bytes >> 20) + " MiB"
                                         : std::to_string(bytes >> 10) + " KiB";
}

// What the program says of a drive: its --drives line, or its refusal.
std::string drivesLine(const std::string& given) {
    std::string out;
    shell(shq(programPath()) + " --drive " + shq("C=" + given) + " --drives", &out);
    return out.substr(0, out.find('\n'));
}

// One disk of the set: how it is given to Torvenil, the raw form the peers
// read, and its volumes.
struct Disk {
    std::string name;
    std::string given;  // the file Torvenil opens
    std::string raw;    // the same disk as raw bytes (may be given itself)
    bool partitioned = false;
    bool qemuChecks = false;  // qemu-img check knows the format
    std::string convertFrom;  // when raw is made: the qemu-img format of given
};

struct Layout {
    int number;
    int bits;        // 0: not formatted
    uint64_t start;  // in sectors of sectorBytes
};

class PeerCheck : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!fattest::havePeerTools()) GTEST_SKIP() << "mtools, dosfstools, sfdisk or qemu missing";
    }

    // Converts the disk's given form back to raw for the peers.
    void refreshRaw(const Disk& d) {
        if (d.convertFrom.empty()) return;
        shellOutput("qemu-img convert -f " + d.convertFrom + " -O raw " + shq(d.given) + " " +
                    shq(d.raw));
    }

    // Makes a volume of the given FAT bits inside file at firstSector with
    // mkfs.fat's default cluster size, and fills it.
    fattest::VolumeAt formatAt(const std::string& file, int bits, uint64_t firstSector,
                               uint64_t sectors, uint32_t sectorBytes) {
        std::string root = bits != 32 && sectorBytes > 512 ? " -r 128" : "";
        shellOutput("mkfs.fat -F " + std::to_string(bits) + " -n PEER" + std::to_string(bits) +
                    root + " -S " + std::to_string(sectorBytes) +
                    " --offset=" + std::to_string(firstSector) + " -h " +
                    std::to_string(firstSector) + " " + shq(file) + " " +
                    std::to_string(sectors * sectorBytes / 1024) + " >/dev/null 2>&1");
        fattest::VolumeAt at{file, firstSector * sectorBytes, sectors * sectorBytes};
        fillVolume({file, at.offsetBytes}, at, tree.root());
        return at;
    }

    std::string bare(const std::string& file, int bits, uint64_t megabytes) {
        shellOutput("rm -f " + shq(file) + " && mkfs.fat -C -F " + std::to_string(bits) +
                    " -n PEER" + std::to_string(bits) + " " + shq(file) + " " +
                    std::to_string(megabytes * 1024) + " >/dev/null");
        fattest::VolumeAt at{file, 0, megabytes << 20};
        fillVolume({file, 0}, at, tree.root());
        return file;
    }

    // An MBR disk: a FAT16 primary, an unformatted Linux primary and an
    // extended partition holding FAT12 and FAT32 logical drives.
    std::string mbrDisk(const std::string& file) {
        fattest::partitionDisk(file, 200000,
                               "label: dos\nstart=2048, size=65536, type=6\n"
                               "start=67584, size=8192, type=83\n"
                               "start=75776, size=124224, type=5\n"
                               "start=77824, size=16384, type=1\n"
                               "start=96256, size=102400, type=c\n");
        formatAt(file, 16, 2048, 65536, 512);
        formatAt(file, 12, 77824, 16384, 512);
        formatAt(file, 32, 96256, 102400, 512);
        return file;
    }

    // A GPT disk, its types named as sfdisk names them.
    std::string gptDisk(const std::string& file) {
        fattest::partitionDisk(file, 200000,
                               "label: gpt\nstart=2048, size=8192, type=\"Linux filesystem\"\n"
                               "start=10240, size=131072, type=\"Microsoft basic data\"\n"
                               "start=141312, size=16384, type=\"EFI System\"\n");
        formatAt(file, 16, 10240, 131072, 512);
        formatAt(file, 12, 141312, 16384, 512);
        return file;
    }

    // An MBR disk of 4096-byte sectors; sfdisk counts the image in 512-byte
    // sectors, so the disk is grown to hold its numbers as 4096-byte ones.
    std::string largeSectorDisk(const std::string& file) {
        fattest::partitionDisk(file, 40000,
                               "label: dos\nstart=256, size=16384, type=6\n"
                               "start=16640, size=2048, type=1\n");
        shellOutput("truncate -s " + std::to_string(40000ull * 4096) + " " + shq(file));
        formatAt(file, 16, 256, 16384, 4096);
        formatAt(file, 12, 16640, 2048, 4096);
        return file;
    }

    Disk makeDisk(const std::string& kind) {
        Disk d;
        d.name = kind;
        std::string base = tree.path("disk.img");
        if (kind == "FAT12" || kind == "FAT16" || kind == "FAT32") {
            int bits = std::stoi(kind.substr(3));
            // Large enough for the large shapes' files on FAT16 and FAT32.
            uint64_t room = uint64_t{static_cast<unsigned>(extraFiles())} * 40 / 1024 + 16;
            d.given = d.raw = bare(base, bits,
                                   bits == 12   ? 4
                                   : bits == 16 ? std::clamp<uint64_t>(room, 64, 2000)
                                                : std::max<uint64_t>(room, 48));
        } else if (kind == "MBR") {
            d.given = d.raw = mbrDisk(base);
            d.partitioned = true;
        } else if (kind == "GPT") {
            d.given = d.raw = gptDisk(base);
            d.partitioned = true;
        } else if (kind == "Sectors4096") {
            d.given = d.raw = largeSectorDisk(base);
            d.partitioned = true;
        } else if (kind == "FixedVHD") {
            // A fixed VHD is its raw bytes and a footer: the peers read it as
            // it is.
            bare(base, 16, 64);
            d.given = d.raw = tree.path("disk.vhd");
            shellOutput("qemu-img convert -f raw -O vpc -o subformat=fixed,force_size=on " +
                        shq(base) + " " + shq(d.given));
        } else if (kind == "DynamicVHD") {
            mbrDisk(base);
            d.given = tree.path("disk.vhd");
            d.raw = tree.path("raw.img");
            d.partitioned = true;
            d.convertFrom = "vpc";
            shellOutput("qemu-img convert -f raw -O vpc -o force_size=on " + shq(base) + " " +
                        shq(d.given));
        } else if (kind == "Qcow2OverBacking") {
            // The GPT disk as the backing file, a qcow2 overlay on top;
            // the writes below go into the overlay only.
            gptDisk(base);
            d.given = tree.path("overlay.qcow2");
            d.raw = tree.path("raw.img");
            d.partitioned = true;
            d.qemuChecks = true;
            d.convertFrom = "qcow2";
            shellOutput("qemu-img create -q -f qcow2 -b " + shq(base) + " -F raw " + shq(d.given));
        }
        refreshRaw(d);
        return d;
    }

    // The FAT volumes of the disk as sfdisk lists the partitions, and a
    // check that Torvenil sees the same table: the same partitions open,
    // the same one by default, each with the FAT type and size its boot
    // sector gives.
    std::vector<std::pair<std::string, PeerVolume>> volumesOf(const Disk& d,
                                                              std::vector<uint64_t>& sizes) {
        std::vector<std::pair<std::string, PeerVolume>> out;
        if (!d.partitioned) {
            FsckGeometry g = fsckGeometry({d.raw, 0}, 0, tree.root());
            EXPECT_NE(drivesLine(d.given).find("FAT" + std::to_string(g.bits) + " volume of " +
                                               sizeText(g.bytes) + ", the whole"),
                      std::string::npos)
                << drivesLine(d.given);
            out.push_back({d.given, {d.raw, 0}});
            sizes.push_back(g.bytes);
            return out;
        }
        std::string json = shellOutput("sfdisk --json " + shq(d.raw));
        uint64_t sectorBytes = d.name == "Sectors4096" ? 4096 : 512;
        static const std::regex part(
            R"re("node": "[^"]*?(\d+)",\s*"start": (\d+),\s*"size": (\d+),\s*"type": "([^"]+)")re");
        static const std::set<std::string> fatTypes = {"1",
                                                       "4",
                                                       "6",
                                                       "b",
                                                       "c",
                                                       "e",
                                                       "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7",
                                                       "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"};
        int firstFat = 0;
        int listed = 0;
        for (std::sregex_iterator it(json.begin(), json.end(), part), end; it != end; ++it) {
            ++listed;
            int number = std::stoi((*it)[1]);
            uint64_t start = std::stoull((*it)[2]);
            std::string type = (*it)[4];
            if (type == "5" || type == "f" || type == "85") continue;  // the extended container
            std::string given = d.given + ":p" + std::to_string(number);
            std::string line = drivesLine(given);
            if (!fatTypes.count(type)) {
                EXPECT_NE(line.find("not a usable FAT volume"), std::string::npos)
                    << "partition " << number << " of type " << type << ": " << line;
                continue;
            }
            if (firstFat == 0) firstFat = number;
            PeerVolume v{d.raw, start * sectorBytes};
            FsckGeometry g = fsckGeometry(v, std::stoull((*it)[3]) * sectorBytes, tree.root());
            EXPECT_NE(line.find("FAT" + std::to_string(g.bits) + " volume of " + sizeText(g.bytes) +
                                ", partition " + std::to_string(number) + " of"),
                      std::string::npos)
                << "sfdisk: partition " << number << " at sector " << start << " of type " << type
                << ", fsck.fat: FAT" << g.bits << " of " << g.bytes << " bytes; Torvenil: " << line;
            out.push_back({given, v});
            sizes.push_back(g.bytes);
        }
        EXPECT_GT(listed, 0) << json;
        EXPECT_NE(drivesLine(d.given).find("partition " + std::to_string(firstFat) + " of"),
                  std::string::npos)
            << "the first FAT partition by sfdisk is " << firstFat
            << "; Torvenil: " << drivesLine(d.given);
        return out;
    }

    Figures compareAll(const Disk& d, const std::string& when) {
        refreshRaw(d);
        std::vector<uint64_t> sizes;
        auto volumes = volumesOf(d, sizes);
        Figures all;
        for (size_t i = 0; i < volumes.size(); ++i) {
            std::string problem;
            auto volume = platform::openImageVolume(volumes[i].first, problem);
            if (!volume) {
                ADD_FAILURE() << volumes[i].first << ": " << problem;
                continue;
            }
            Figures f = compareVolume(*volume, volumes[i].second, sizes[i],
                                      d.name + " " + volumes[i].first + " " + when);
            all.entries += f.entries;
            all.bytes += f.bytes;
        }
        return all;
    }

    // fsck.fat -n on every volume of the disk, and qemu-img check where the
    // format has it.
    void checkState(const Disk& d, const std::string& after) {
        refreshRaw(d);
        std::vector<uint64_t> sizes;
        auto volumes = volumesOf(d, sizes);
        for (size_t i = 0; i < volumes.size(); ++i) {
            fattest::VolumeAt at{volumes[i].second.raw, volumes[i].second.offset, sizes[i]};
            fattest::FsckReport report = fattest::fsck(at, tree.root());
            fs::remove(tree.path("extracted.vol"));
            EXPECT_TRUE(report.clean())
                << d.name << " " << volumes[i].first << " after " << after << ":\n"
                << report.output;
        }
        if (d.qemuChecks) {
            std::string out;
            EXPECT_EQ(shell("qemu-img check -q " + shq(d.given), &out), 0)
                << d.name << " after " << after << ":\n"
                << out;
        }
    }

    testsupport::TempTree tree;
};

TEST_P(PeerCheck, TorvenilReadsWhatThePeersRead) {
    Disk d = makeDisk(GetParam());
    Figures before = compareAll(d, "as made");
    EXPECT_GE(before.entries, 30);
    RecordProperty("entries", before.entries);
    RecordProperty("bytes", std::to_string(before.bytes));
    std::cout << "[ peers    ] " << d.name << ": " << before.entries << " entries, " << before.bytes
              << " bytes agree\n";

    // Every write command, each in its own session on the default drive,
    // and the volume's state after each.
    testsupport::TempTree work;
    const struct {
        const char* command;
        const char* shows;  // a line the command prints when it did its work
    } commands[] = {
        {"add/c:\\autoexec.bat/peer.wav/media", " Added peer.wav from c:\\autoexec.bat completly"},
        {"add/c:\\config.sys/toolongname.wave/media",
         " Added toolongname.wave from c:\\config.sys completly"},
        {"remove/tada.wav/media\rundo/22", " Remove tada.wav taken back"},
        {"remove/chimes.wav/media", " Removed chimes.wav completly (1000bytes)"},
        // The long name comes back in entries Torvenil writes.
        {"remove/themic~1.wav/media\rundo/22", " Remove themic~1.wav taken back"},
        {"remove/junk", " Removed junk data completly"},
        {"remove/recent", " Recent Listing removed"},
        {"wash", ""},
    };
    for (const auto& [command, shows] : commands) {
        testsupport::SessionSetup setup;
        setup.drives = {{'C', d.given}};
        setup.workDir = work.root();
        setup.input = std::string(command) + "\rexit\r";
        testsupport::SessionResult r = testsupport::runSession(setup);
        EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.output;
        if (*shows != '\0') {
            EXPECT_TRUE(r.hasLine(shows)) << command << "\n" << r.output;
        }
        checkState(d, command);
    }
    Figures after = compareAll(d, "after the writes");
    EXPECT_GT(after.entries, 0);
    std::vector<uint64_t> sizes;
    auto volumes = volumesOf(d, sizes);
    ASSERT_FALSE(volumes.empty());
    fattest::MdirListing media = mdirOf(volumes.front().second, "WINDOWS/MEDIA");
    EXPECT_EQ(media.entries["THEMIC~1.WAV"].longName, "The Microsoft Sound.wav")
        << "the long name written back by undo, as mdir reads it";
}

// A damaged volume: EXPLORER.EXE's entry points its first cluster past the
// end of the volume. The differences expected: fsck.fat reports the entry,
// and Torvenil's read of that file fails with a read error where mtype
// gives up as well. Everything else must agree: the listing field by field,
// and the bytes of every other file, through Torvenil and through mtype.
TEST_F(PeerCheck, ADamagedVolumeDiffersOnlyWhereTheDamageIs) {
    std::string file = bare(tree.path("disk.img"), 16, 64);
    const std::string bytes = fattest::readHostFile(file);
    size_t at = bytes.find(std::string("EXPLOREREXE") + '\x20');
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(std::string("EXPLOREREXE") + '\x20', at + 1), std::string::npos);
    std::string damaged = bytes;
    damaged[at + 26] = '\xF0';
    damaged[at + 27] = '\xFF';
    fattest::restoreHostFile(file, damaged);

    std::string problem;
    auto volume = platform::openImageVolume(file, problem);
    ASSERT_TRUE(volume) << problem;
    Figures f = compareVolume(*volume, {file, 0}, 64 << 20, "damaged FAT16");
    EXPECT_GT(f.entries, 30);

    fattest::FsckReport report = fattest::fsck({file, 0, 64 << 20}, tree.root());
    EXPECT_FALSE(report.clean());
    EXPECT_NE(upperAscii(report.output).find("EXPLORER.EXE"), std::string::npos) << report.output;

    for (const char* name : {"WIN.COM", "EXPLORER.EXE", "WIN.INI", "SYSTEM.INI"}) {
        std::unique_ptr<platform::VolumeFile> in;
        std::string read;
        int error = volume->open({"WINDOWS", name}, platform::OpenMode::read, in);
        if (error == 0) {
            char buffer[4096];
            size_t got = 0;
            while ((error = in->read(buffer, sizeof buffer, got)) == 0 && got > 0)
                read.append(buffer, got);
            in->close();
        }
        std::string peerBytes;
        int peerStatus = shell("mtype -i " + shq(file) + " ::/WINDOWS/" + name, &peerBytes);
        if (std::string(name) == "EXPLORER.EXE") {
            EXPECT_NE(error, 0) << "Torvenil read " << read.size() << " bytes of a broken chain";
            continue;
        }
        EXPECT_EQ(error, 0) << name;
        EXPECT_EQ(peerStatus, 0) << name;
        EXPECT_TRUE(read == peerBytes) << name << ": " << read.size() << " bytes in Torvenil, "
                                       << peerBytes.size() << " in mtype";
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, PeerCheck,
                         ::testing::Values("FAT12", "FAT16", "FAT32", "MBR", "GPT", "Sectors4096",
                                           "FixedVHD", "DynamicVHD", "Qcow2OverBacking"),
                         [](const auto& info) { return std::string(info.param); });

// A host drive: the file set and its bytes as find lists them, and the junk
// the program counts and removes, which are the files of its junk folders
// whose DOS path the file services take: at most 79 characters.
TEST(PeerCheckHost, FilesAndJunkAsFindListsThemUnderThe79CharacterRule) {
    testsupport::TempTree drive, work;
    drive.write("WINDOWS/WIN.COM", std::string(2000, 'w'));
    drive.write("WINDOWS/MEDIA/The Microsoft Sound.wav", std::string(3000, 's'));
    drive.write("WINDOWS/Temporary Internet Files/Cache Entry.gif", std::string(1200, 'c'));
    const std::string temp = "C:\\WINDOWS\\TEMP\\";
    // Folders taking the DOS path to 66 characters: a 12-character file
    // name there makes 78, one deeper 8.3 folder more makes it too long.
    std::string deep = "WINDOWS/TEMP";
    for (const std::string& name : testsupport::folderChain(temp.size(), 66, 'D'))
        deep += "/" + name;
    drive.write(deep + "/NEAR.TMP", std::string(100, 'n'));
    drive.write(deep + "/ABCDEFGH.TMP", std::string(200, 'a'));
    drive.write(deep + "/TOODEEP1/FAR.TMP", std::string(400, 'f'));
    drive.write(deep + "/TOODEEP1/TOODEEP2.TMP", std::string(800, 'g'));
    drive.write("WINDOWS/TEMP/~DF12AB.TMP", std::string(5000, 't'));

    // The file set: Torvenil's volume against find.
    std::map<std::string, int64_t> peerFiles;
    {
        std::istringstream lines(
            shellOutput("cd " + shq(drive.root()) + " && find . -type f -printf '%P\\t%s\\n'"));
        for (std::string line; std::getline(lines, line);)
            peerFiles[upperAscii(line.substr(0, line.find('\t')))] =
                std::stoll(line.substr(line.find('\t') + 1));
    }
    std::string problem;
    auto host = platform::host::openHostVolume(drive.root(), problem);
    ASSERT_TRUE(host) << problem;
    SeenTree seen;
    walk(*host, {}, "", seen);
    std::map<std::string, int64_t> torvenilFiles;
    std::map<std::string, std::string> shownPath;  // 8.3 folder path -> host path
    for (const auto& [dir, entries] : seen) {
        std::string hostDir = shownPath[dir];
        for (const auto& [key, e] : entries) {
            std::string path = hostDir.empty() ? e.shown : hostDir + "/" + e.shown;
            if (e.attr & platform::kAttrDirectory)
                shownPath[dir.empty() ? e.shortName : dir + "/" + e.shortName] = path;
            else
                torvenilFiles[upperAscii(path)] = e.size;
        }
    }
    EXPECT_EQ(torvenilFiles, peerFiles);
    int64_t total = 0;
    for (const auto& [path, size] : peerFiles) total += size;
    EXPECT_EQ(total, 2000 + 3000 + 1200 + 100 + 200 + 400 + 800 + 5000);

    // The junk: the files of TEMP and TEMPOR~1 whose DOS path fits.
    auto junkByFind = [&] {
        std::map<std::string, int64_t> junk;
        for (const auto& [path, size] : peerFiles) {
            std::string dos;
            if (path.rfind("WINDOWS/TEMP/", 0) == 0)
                dos = "C:\\" + path;
            else if (path.rfind("WINDOWS/TEMPORARY INTERNET FILES/", 0) == 0)
                dos = "C:\\WINDOWS\\TEMPOR~1\\" + path.substr(33);
            else
                continue;
            std::replace(dos.begin(), dos.end(), '/', '\\');
            if (dos.size() <= 79) junk[path] = size;
        }
        return junk;
    };
    std::map<std::string, int64_t> junk = junkByFind();
    int64_t junkBytes = 0;
    for (const auto& [path, size] : junk) junkBytes += size;
    EXPECT_EQ(junk.size(), 4u);  // NEAR, ABCDEFGH, ~DF12AB and the cache entry

    testsupport::SessionSetup setup;
    setup.drives = {{'C', drive.root()}};
    setup.workDir = work.root();
    setup.input = "remove/junk\rexit\r";
    testsupport::SessionResult r = testsupport::runSession(setup);
    EXPECT_TRUE(r.hasLine(" Found " + std::to_string(junkBytes) +
                          " junk bytes!, you can remove them by remove/junk"))
        << "find counts " << junkBytes << " bytes of junk\n"
        << r.output;
    EXPECT_TRUE(r.hasLine(" Removed junk data completly")) << r.output;

    // Left: everything but the junk that fits, by find.
    std::map<std::string, int64_t> left;
    {
        std::istringstream lines(
            shellOutput("cd " + shq(drive.root()) + " && find . -type f -printf '%P\\t%s\\n'"));
        for (std::string line; std::getline(lines, line);)
            left[upperAscii(line.substr(0, line.find('\t')))] =
                std::stoll(line.substr(line.find('\t') + 1));
    }
    std::map<std::string, int64_t> expected = peerFiles;
    for (const auto& [path, size] : junk) expected.erase(path);
    EXPECT_EQ(left, expected);
}

}  // namespace
