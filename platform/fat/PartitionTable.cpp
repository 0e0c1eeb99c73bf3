/*
 * Reads the partition layout of a disk from sector 0 and picks one partition to work on.
 * readPartitions lists the used primary slots first and then walks the chain behind the first
 * extended entry, so the list is in number order. choosePartition takes that list and checks the
 * pick against the disk size, which readPartitions does not do. Both give the reason for a failure
 * in problem.
 */
#include "platform/fat/PartitionTable.h"

#include <set>

#include "platform/fat/Bytes.h"

namespace platform::fat {
namespace {

constexpr size_t kTableOffset = 446;
constexpr size_t kEntryBytes = 16;
constexpr size_t kEntryType = 4;
constexpr size_t kEntryFirstSector = 8;
constexpr size_t kEntrySectorCount = 12;
constexpr size_t kSignatureOffset = 510;
constexpr int kMaxLogicalDrives = 128;  // guards against a looping chain

bool isExtendedType(uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

struct RawEntry {
    uint8_t type;
    uint32_t first;
    uint32_t count;
};

RawEntry entryAt(const uint8_t* sector, int slot) {
    // Slot 1 starts at 446 + 16 = 462; slot 3 ends at 510, where the signature begins.
    const uint8_t* e = sector + kTableOffset + slot * kEntryBytes;
    return {e[kEntryType], load32(e + kEntryFirstSector), load32(e + kEntrySectorCount)};
}

// Follows the extended boot records from the one at extStart, appending the
// logical drives. A damaged record ends the chain, as DOS stops there too.
void readLogicalDrives(const Disk& disk, uint64_t extStart, std::vector<Partition>& out) {
    std::set<uint64_t> seen;
    uint64_t ebr = extStart;
    int number = 5;
    uint8_t sector[kMbrSectorBytes];
    // number grows only for used entries, so the limit alone would not end a loop of empty
    // records; seen does.
    while (number < 5 + kMaxLogicalDrives && seen.insert(ebr).second) {
        if (disk.read(ebr * kMbrSectorBytes, sector, kMbrSectorBytes) != 0 ||
            !hasBootSignature(sector))
            return;
        RawEntry logical = entryAt(sector, 0);
        RawEntry next = entryAt(sector, 1);
        // An empty entry uses up no number, and the chain still goes on through the second entry.
        if (logical.type != 0 && logical.count != 0)
            out.push_back({number++, logical.type, ebr + logical.first, logical.count});
        if (!isExtendedType(next.type) || next.first == 0) return;
        // Links count from the start of the extended partition, but a logical drive counts from
        // its own record. With extStart 1000, a link of 500 leads to sector 1500, and a drive at
        // 63 there starts at 1563.
        ebr = extStart + next.first;
    }
}

}  // namespace

bool hasBootSignature(const uint8_t* sector) {
    return sector[kSignatureOffset] == 0x55 && sector[kSignatureOffset + 1] == 0xAA;
}

bool isFatPartitionType(uint8_t type) {
    switch (type) {
        case 0x01:
        case 0x04:
        case 0x06:
        case 0x0B:
        case 0x0C:
        case 0x0E:
            return true;
        default:
            return false;
    }
}

bool readPartitions(const Disk& disk, std::vector<Partition>& out, std::string& problem) {
    uint8_t mbr[kMbrSectorBytes];
    if (disk.read(0, mbr, kMbrSectorBytes) != 0 || !hasBootSignature(mbr)) {
        problem = "neither a FAT volume nor a partitioned disk";
        return false;
    }
    out.clear();
    uint64_t extStart = 0;
    for (int slot = 0; slot < 4; ++slot) {
        RawEntry e = entryAt(mbr, slot);
        if (e.type == 0 || e.count == 0) continue;
        if (isExtendedType(e.type)) {
            if (extStart == 0) extStart = e.first;
            continue;
        }
        // Numbers follow the slot, so an empty slot leaves a gap.
        out.push_back({slot + 1, e.type, e.first, e.count});
    }
    if (extStart != 0) readLogicalDrives(disk, extStart, out);
    if (out.empty()) {
        problem = "the partition table holds no partition";
        return false;
    }
    return true;
}

bool choosePartition(const std::vector<Partition>& all, int number, uint64_t diskBytes,
                     Partition& out, std::string& problem) {
    const Partition* pick = nullptr;
    for (const Partition& p : all) {
        if (number == 0 ? isFatPartitionType(p.type) : p.number == number) {
            pick = &p;
            break;
        }
    }
    if (pick == nullptr) {
        problem = number == 0 ? "no FAT partition on the disk"
                              : "the disk has no partition " + std::to_string(number);
        return false;
    }
    uint64_t sectors = diskBytes / kMbrSectorBytes;
    // The order matters: once firstSector is below sectors, the subtraction cannot wrap. On 100
    // sectors, a start of 90 allows a count of 10 but not 11.
    if (pick->firstSector == 0 || pick->firstSector >= sectors ||
        pick->sectorCount > sectors - pick->firstSector) {
        problem =
            "partition " + std::to_string(pick->number) + " reaches past the end of the image";
        return false;
    }
    out = *pick;
    return true;
}

}  // namespace platform::fat
