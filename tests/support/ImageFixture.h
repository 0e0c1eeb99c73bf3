// Disk images for the image tests, built and checked with the real peers:
// mkfs.fat, mmd, mcopy, mattrib, mdir, mtype (mtools, dosfstools), sfdisk,
// fsck.fat, and qemu-img, qemu-nbd and qemu-io (qemu-utils) for the other
// container formats. Test-only: the definitions live in ImageFixture.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/Volume.h"

namespace fattest {

// True when every peer program the image tests run is installed.
bool havePeerTools();

// Runs command with sh; returns its exit status, stdout and stderr in output.
int shell(const std::string& command, std::string* output = nullptr);
// command's standard output; the test fails when it does not exit 0.
std::string shellOutput(const std::string& command);
// shellOutput of a peer command with UTF-8 output, ISO dates and a 24-hour
// clock, as the comparisons with mtools read it.
std::string peerOutput(const std::string& command);
// s quoted for sh.
std::string shq(const std::string& s);
// s with its ASCII letters in capitals.
std::string upperAscii(std::string s);

struct FatKind {
    const char* name;
    int bits;               // 12, 16, 32
    uint64_t sectors;       // volume size in 512-byte sectors
    int sectorsPerCluster;  // small clusters give long chains
};
// One of each: the tests run the same body over the three.
extern const FatKind kFatKinds[3];

// A FAT volume inside an image file: where it lies, and how mtools names it.
struct VolumeAt {
    std::string file;
    uint64_t offsetBytes = 0;
    uint64_t sizeBytes = 0;
    // "-i 'file@@offset'": the image option of every mtools command.
    std::string mtools() const;
};

// Formats a new bare volume file of kind, labelled TORVENIL.
VolumeAt makeVolume(const std::string& file, const FatKind& kind);
// Formats kind inside an existing disk at firstSector (hidden sectors set
// to match, as DOS FDISK leaves them), with sectors of sectorBytes.
VolumeAt makeVolumeAt(const std::string& file, const FatKind& kind, uint64_t firstSector,
                      uint32_t sectorBytes = 512);
// Partitions a new disk file with sfdisk: lines as sfdisk reads them.
void partitionDisk(const std::string& file, uint64_t sectors, const std::string& sfdiskScript);

// The small Windows tree every image test starts from, copied in with long
// names, fixed time stamps and hidden, system and read-only attributes.
// scratch is a host directory for the source files.
void fillWindowsTree(const VolumeAt& volume, const std::string& scratch);
// Content of the sample files (deterministic, size bytes).
std::string patternBytes(size_t size, int seed);

// mtype's output for a DOS path ("::/WINDOWS/WIN.INI").
std::string mtype(const VolumeAt& volume, const std::string& path);
// Short names of a directory in mdir's (on-disk) order, "." and ".." kept.
std::vector<std::string> mdirShortNames(const VolumeAt& volume, const std::string& path);

// mdir's entries of one directory ("WINDOWS/MEDIA", "" for the root) by 8.3
// name in upper case, "." and ".." left out.
struct MdirEntry {
    bool directory = false;
    int64_t size = 0;
    std::string stamp;     // "yyyy-mm-dd hh:mm"
    std::string longName;  // UTF-8; empty when the entry has none
};
struct MdirListing {
    std::map<std::string, MdirEntry> entries;
    int64_t totalBytes = -1;  // mdir's own "files ... bytes" line
};
MdirListing mdirOf(const VolumeAt& volume, const std::string& dir);
// mattrib's attribute bits (read-only, hidden, system, archive) of one
// directory's entries, by the name it shows (long name, else 8.3) in upper
// case.
std::map<std::string, uint8_t> mattribOf(const VolumeAt& volume, const std::string& dir);

// fsck.fat -n on the volume (on an extracted copy when it lies inside a disk).
struct FsckReport {
    int status = -1;
    std::string output;
    // Nothing found.
    bool clean() const;
    // Nothing found beyond lost clusters (and what follows from them: the
    // free count, FAT copies that differ only there).
    bool atMostLostClusters() const;
    // fsck.fat found the volume marked as not shut down cleanly.
    bool dirty() const;
    // Nothing found but that mark: a writing session still has the volume.
    bool cleanButMarked() const;
};
FsckReport fsck(const VolumeAt& volume, const std::string& scratch);

// GoogleTest prints a kind by its name, not as a byte dump.
inline void PrintTo(const FatKind& kind, std::ostream* out) {
    *out << kind.name;
}

// Whole file contents; and writing them back.
std::string readHostFile(const std::string& path);
void writeHostFile(const std::string& path, const std::string& bytes);
// Makes the file at path equal bytes again, rewriting only blocks that differ.
void restoreHostFile(const std::string& path, const std::string& bytes);

// The container format of an image drive's file as QEMU names it ("raw",
// "qcow2", "vdi", ...); nullptr for a drive that is not on an image.
const char* imageFormatOf(const platform::Volume& volume);

}  // namespace fattest
