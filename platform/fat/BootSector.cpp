/*
 * Turns the first 512 bytes of a volume into a Geometry, or names the field that rules the volume
 * out. readBootSector takes the shared fields first, then the FAT32 ones, derives the cluster
 * count and from it the FAT width, and fills in the byte offsets last. The helpers write into the
 * same Geometry and set problem where they fail. After a failure the Geometry may be partly
 * filled, so only the return value tells whether it can be used.
 */
#include "platform/fat/BootSector.h"

#include "platform/fat/Bytes.h"

namespace platform::fat {
namespace {

// BIOS parameter block, all versions.
constexpr size_t kJump = 0;
constexpr size_t kBytesPerSector = 11;     // 2
constexpr size_t kSectorsPerCluster = 13;  // 1
constexpr size_t kReservedSectors = 14;    // 2
constexpr size_t kFatCount = 16;           // 1
constexpr size_t kRootEntries = 17;        // 2
constexpr size_t kTotalSectors16 = 19;     // 2
constexpr size_t kSectorsPerFat16 = 22;    // 2
constexpr size_t kTotalSectors32 = 32;     // 4
// FAT32 extension.
constexpr size_t kSectorsPerFat32 = 36;  // 4
constexpr size_t kExtFlags = 40;         // 2: bit 7 no mirroring, bits 0-3 active FAT
constexpr size_t kFsVersion = 42;        // 2
constexpr size_t kRootCluster = 44;      // 4
constexpr size_t kFsInfoSector = 48;     // 2
// Extended parameter block: its signature byte (0x28 or 0x29), then the
// volume serial number; at 38 on FAT12/16, at 66 on FAT32.
constexpr size_t kExtendedSignature16 = 38;
constexpr size_t kExtendedSignature32 = 66;
// FSInfo sector.
constexpr size_t kFsInfoLeadSig = 0;      // 0x41615252
constexpr size_t kFsInfoStructSig = 484;  // 0x61417272
constexpr size_t kFsInfoTrailSig = 508;   // 0xAA550000

// Fewer than 4085 clusters make a FAT12 volume, 4085 to 65524 a FAT16 one.
constexpr uint32_t kMinFat16Clusters = 4085;
constexpr uint32_t kMinFat32Clusters = 65525;
// With this many clusters the highest number is 0x0FFFFFF6, just below the bad-cluster mark
// 0x0FFFFFF7.
constexpr uint32_t kMaxFat32Clusters = 0x0FFFFFF5;

// v & (v - 1) clears the lowest set bit, so a single bit leaves 0; zero would pass that test and
// is excluded by itself.
bool isPowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

std::string field(const char* name, uint64_t value, const char* want) {
    return "boot sector: " + std::string(name) + " is " + std::to_string(value) + ", " + want;
}

// The fields every FAT version shares; fills what they determine.
bool readCommonFields(const uint8_t* s, Geometry& g, uint32_t& reserved, uint32_t& spc,
                      uint64_t& total, std::string& problem) {
    if (s[kJump] != 0xEB && s[kJump] != 0xE9) {
        problem = "no FAT boot sector (it does not begin with a jump instruction)";
        return false;
    }
    g.bytesPerSector = load16(s + kBytesPerSector);
    if (!isPowerOfTwo(g.bytesPerSector) || g.bytesPerSector < 512 || g.bytesPerSector > 4096) {
        problem = field("bytes per sector", g.bytesPerSector, "not 512, 1024, 2048 or 4096");
        return false;
    }
    // Zero must be refused here because the cluster count is later divided by spc.
    spc = s[kSectorsPerCluster];
    if (!isPowerOfTwo(spc)) {
        problem = field("sectors per cluster", spc, "not a power of two");
        return false;
    }
    reserved = load16(s + kReservedSectors);
    if (reserved == 0) {
        problem = field("reserved sectors", 0, "needs at least the boot sector");
        return false;
    }
    g.fatCount = s[kFatCount];
    if (g.fatCount == 0) {
        problem = field("number of FATs", 0, "needs at least one");
        return false;
    }
    // The 16-bit count wins when it is set; zero there means that the 32-bit field holds the
    // count.
    total = load16(s + kTotalSectors16);
    if (total == 0) total = load32(s + kTotalSectors32);
    if (total == 0) {
        problem = field("total sectors", 0, "the volume is empty");
        return false;
    }
    // At most 4096 * 128 = 524288, so the product fits 32 bits.
    g.clusterBytes = g.bytesPerSector * spc;
    return true;
}

// FAT32 fields: root cluster, FSInfo, mirroring.
bool readFat32Fields(const uint8_t* s, uint32_t reserved, Geometry& g, std::string& problem) {
    // A FAT32 root directory is a cluster chain, so a count of fixed root slots contradicts the
    // type.
    if (load16(s + kRootEntries) != 0 || load16(s + kFsVersion) != 0) {
        problem = "boot sector: FAT32 volume with a fixed root or an unknown version";
        return false;
    }
    // Flags of 0x0081 mean no mirroring and FAT 1 active; with bit 7 clear the low bits are
    // ignored and FAT 0 is read.
    uint16_t flags = load16(s + kExtFlags);
    g.mirrored = (flags & 0x80) == 0;
    g.activeFat = g.mirrored ? 0 : (flags & 0x0F);
    if (g.activeFat >= g.fatCount) {
        problem = field("active FAT", g.activeFat, "beyond the number of FATs");
        return false;
    }
    // The top four bits of a FAT32 cluster number are reserved and not part of it.
    g.rootCluster = load32(s + kRootCluster) & 0x0FFFFFFF;
    uint32_t info = load16(s + kFsInfoSector);
    // FSInfo must lie in the reserved sectors after the boot sector; any other number gives offset
    // 0 (none usable) instead of refusing the volume.
    g.fsInfoOffset = (info != 0 && info < reserved) ? uint64_t{info} * g.bytesPerSector : 0;
    return true;
}

// A volume that claims more bytes than the image holds would read past its end.
bool fitsImage(const Geometry& g, uint64_t availableBytes, std::string& problem) {
    if (g.volumeBytes <= availableBytes) return true;
    problem = "the volume is " + std::to_string(g.volumeBytes) + " bytes but the image holds " +
              std::to_string(availableBytes);
    return false;
}

}  // namespace

bool readBootSector(const uint8_t* s, uint64_t availableBytes, Geometry& g, std::string& problem) {
    g = Geometry{};
    uint32_t reserved = 0, spc = 0;
    uint64_t total = 0;
    if (!readCommonFields(s, g, reserved, spc, total, problem)) return false;
    uint32_t fatSectors = load16(s + kSectorsPerFat16);
    // The width cannot come from the cluster count yet, since that count depends on the FAT size;
    // a zero 16-bit size marks FAT32.
    bool fat32 = fatSectors == 0;
    if (fat32) {
        fatSectors = load32(s + kSectorsPerFat32);
        if (!readFat32Fields(s, reserved, g, problem)) return false;
    }
    if (fatSectors == 0) {
        problem = field("sectors per FAT", 0, "the FAT is missing");
        return false;
    }
    const uint64_t bps = g.bytesPerSector;
    g.rootEntries = fat32 ? 0 : load16(s + kRootEntries);
    if (!fat32 && g.rootEntries == 0) {
        problem = field("root directory entries", 0, "a FAT12/16 volume needs its fixed root");
        return false;
    }
    // Rounds up to whole sectors: 512 slots of 32 bytes take 32 sectors of 512 bytes, and FAT32
    // with no slots takes none.
    uint64_t rootSectors = (uint64_t{g.rootEntries} * 32 + bps - 1) / bps;
    uint64_t dataSector = reserved + uint64_t{g.fatCount} * fatSectors + rootSectors;
    // Must come before the subtraction below, which would wrap around in unsigned arithmetic.
    if (dataSector >= total) {
        problem = "boot sector: the FATs and the root directory fill the whole volume";
        return false;
    }
    // Rounds down, so sectors left over at the end that do not fill a cluster belong to none.
    uint64_t clusters = (total - dataSector) / spc;
    g.type = fat32                          ? FatType::fat32
             : clusters < kMinFat16Clusters ? FatType::fat12
                                            : FatType::fat16;
    // FAT12 needs no limit of its own because the choice of type already bounds it. A volume with
    // a 16-bit FAT size and more than 65524 clusters is refused, not taken as FAT32.
    uint64_t limit = fat32                      ? kMaxFat32Clusters
                     : g.type == FatType::fat16 ? kMinFat32Clusters - 1
                                                : clusters;
    if (clusters == 0 || clusters > limit) {
        problem = field("cluster count", clusters, "out of range for its FAT type");
        return false;
    }
    g.clusterCount = static_cast<uint32_t>(clusters);
    g.fatBytes = uint64_t{fatSectors} * bps;
    uint64_t bits = g.type == FatType::fat12 ? 12 : g.type == FatType::fat16 ? 16 : 32;
    // Entries 0 and 1 stand for no cluster, hence the 2 more. A FAT12 table of 9 sectors of 512
    // bytes holds 4608 * 8 / 12 = 3072 entries, enough for 3070 clusters.
    if (g.fatBytes * 8 / bits < clusters + 2) {
        problem = field("sectors per FAT", fatSectors, "too few for the volume's clusters");
        return false;
    }
    // Relies on clusterCount, which is set above.
    if (fat32 && !isDataCluster(g, g.rootCluster)) {
        problem = field("root directory cluster", g.rootCluster, "not a cluster of the volume");
        return false;
    }
    g.fatOffset = reserved * bps;
    g.rootOffset = g.fatOffset + uint64_t{g.fatCount} * g.fatBytes;
    g.dataOffset = dataSector * bps;
    g.volumeBytes = total * bps;
    size_t signature = fat32 ? kExtendedSignature32 : kExtendedSignature16;
    // Without either signature byte the next four bytes are no serial number, so hasSerial tells a
    // missing one from a serial of 0.
    g.hasSerial = s[signature] == 0x28 || s[signature] == 0x29;
    g.serial = g.hasSerial ? load32(s + signature + 1) : 0;
    return fitsImage(g, availableBytes, problem);
}

// The trailing signature ends at byte 511, so s must hold 512 bytes.
bool isFsInfoSector(const uint8_t* s) {
    return load32(s + kFsInfoLeadSig) == 0x41615252 && load32(s + kFsInfoStructSig) == 0x61417272 &&
           load32(s + kFsInfoTrailSig) == 0xAA550000;
}

}  // namespace platform::fat
