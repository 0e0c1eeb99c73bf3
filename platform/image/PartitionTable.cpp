/*
 * Turns the tables at the start of a disk into a list of partitions, then picks one of them.
 * readPartitions checks sector 0 and hands over to readGpt when one of its four entries is
 * protective, otherwise to readMbr. Either one settles the sector size before listing anything,
 * because positions in the tables are sector numbers and become byte offsets only through that
 * size. The listing copies what the tables say without checking that it fits the disk. That check
 * comes last, in choosePartition, which works on the filled layout and reads nothing.
 */
#include "platform/image/PartitionTable.h"

#include <cstring>
#include <set>

#include "platform/base/LittleEndian.h"

namespace platform::image {
namespace {

constexpr size_t kRecordBytes = 512;  // the part of a sector an MBR or EBR uses
// Four entries of 16 bytes from here end at 446 + 64 = 510, exactly where the signature begins.
constexpr size_t kTableOffset = 446;
constexpr size_t kEntryBytes = 16;
constexpr size_t kEntryType = 4;
constexpr size_t kEntryFirstSector = 8;
constexpr size_t kEntrySectorCount = 12;
constexpr size_t kSignatureOffset = 510;
constexpr int kMaxLogicalDrives = 128;  // guards against a looping chain
constexpr uint8_t kProtectiveType = 0xEE;
constexpr uint64_t kSectorSizes[] = {512, 1024, 2048, 4096};

// GPT header (at sector 1) and entries.
constexpr size_t kGptEntriesLba = 72;  // 8
constexpr size_t kGptEntryCount = 80;  // 4
constexpr size_t kGptEntrySize = 84;   // 4
constexpr size_t kGptTypeGuid = 0;     // 16
constexpr size_t kGptFirstLba = 32;    // 8
constexpr size_t kGptLastLba = 40;     // 8, inclusive
// With entries of at most 4096 bytes, this keeps readGpt from reading more than 4 MiB of table.
constexpr uint32_t kMaxGptEntries = 1024;
constexpr uint8_t kUnused[16] = {};  // the type GUID of an empty entry
// Type GUIDs of FAT partitions, as stored (the first three fields
// little-endian): Microsoft basic data and the EFI system partition.
constexpr uint8_t kGptFatTypes[][16] = {
    {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99,
     0xC7},
    {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9,
     0x3B},
};

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// Bytes 01 00 00 00 02 00 00 00 give 0x200000001.
uint64_t load64(const uint8_t* p) {
    return uint64_t{load32(p)} | uint64_t{load32(p + 4)} << 32;
}

bool isExtendedType(uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

struct RawEntry {
    uint8_t type;
    uint32_t first;
    uint32_t count;
};

// slot is 0 to 3 and is not checked here. Slot 2 lies at 446 + 2 * 16 = 478.
RawEntry entryAt(const uint8_t* sector, int slot) {
    const uint8_t* e = sector + kTableOffset + slot * kEntryBytes;
    return {e[kEntryType], load32(e + kEntryFirstSector), load32(e + kEntrySectorCount)};
}

// Follows the extended boot records from the one at extStart, appending the
// logical drives. A damaged record ends the chain, as DOS stops there too.
void readLogicalDrives(const VolumeWindow& disk, uint64_t sectorBytes, uint64_t extStart,
                       std::vector<Partition>& out) {
    // Records already visited: a chain that leads back to one of them ends there instead of going
    // round.
    std::set<uint64_t> seen;
    uint64_t ebr = extStart;
    // Goes up only when a record lists a drive, so an empty record in the chain leaves no gap in
    // the numbers.
    int number = 5;
    uint8_t sector[kRecordBytes];
    while (number < 5 + kMaxLogicalDrives && seen.insert(ebr).second) {
        if (disk.read(ebr * sectorBytes, sector, kRecordBytes) != 0 || !hasBootSignature(sector))
            return;
        RawEntry logical = entryAt(sector, 0);
        RawEntry next = entryAt(sector, 1);
        // A drive's start counts from its own record, but the link to the next record counts from
        // extStart. With extStart 1000, a link of 500 leads to the record at 1500, and a drive
        // there with first 63 starts at sector 1563.
        if (logical.type != 0 && logical.count != 0)
            out.push_back(
                {number++, isFatPartitionType(logical.type), ebr + logical.first, logical.count});
        // A link of 0 would lead back to the first record, so it counts as the end of the chain.
        if (!isExtendedType(next.type) || next.first == 0) return;
        ebr = extStart + next.first;
    }
}

// True when a FAT boot sector whose own sector size is sectorBytes lies at
// sector first: evidence that the table counts in sectors of that size.
bool bootSectorAt(const VolumeWindow& disk, uint64_t first, uint64_t sectorBytes) {
    uint8_t boot[kRecordBytes];
    // Sector 0 holds the partition table itself, so it cannot be a partition's boot sector.
    if (first == 0 || disk.read(first * sectorBytes, boot, sizeof boot) != 0) return false;
    // The jump opcode and signature suggest a boot sector; the bytes per sector it states at
    // offset 11 must then agree with the size being tried. For a partition at sector 63, 512 looks
    // at byte 32256 and 4096 at byte 258048.
    return (boot[0] == 0xEB || boot[0] == 0xE9) && hasBootSignature(boot) &&
           load16(boot + 11) == sectorBytes;
}

// An MBR says nothing of its sector size. The first partition that holds a
// FAT boot sector tells it; without one the disk counts in 512 bytes.
uint64_t mbrSectorBytes(const VolumeWindow& disk, const uint8_t* mbr) {
    for (uint64_t size : kSectorSizes) {
        for (int slot = 0; slot < 4; ++slot) {
            RawEntry e = entryAt(mbr, slot);
            if (e.type == 0 || e.count == 0) continue;
            if (isExtendedType(e.type)) {
                uint8_t ebr[kRecordBytes];
                // A failed read is no error here: the size may simply be the wrong guess, so the
                // search goes on.
                if (disk.read(uint64_t{e.first} * size, ebr, sizeof ebr) != 0 ||
                    !hasBootSignature(ebr))
                    continue;
                // Only the first record of the chain is probed, as one boot sector that matches
                // settles the size.
                RawEntry logical = entryAt(ebr, 0);
                if (logical.type != 0 &&
                    bootSectorAt(disk, uint64_t{e.first} + logical.first, size))
                    return size;
                continue;
            }
            if (bootSectorAt(disk, e.first, size)) return size;
        }
    }
    return 512;
}

bool readMbr(const VolumeWindow& disk, const uint8_t* mbr, PartitionLayout& out) {
    out.sectorBytes = mbrSectorBytes(disk, mbr);
    uint64_t extStart = 0;
    for (int slot = 0; slot < 4; ++slot) {
        RawEntry e = entryAt(mbr, slot);
        if (e.type == 0 || e.count == 0) continue;
        if (isExtendedType(e.type)) {
            // The first extended entry with a nonzero start is followed and later ones are
            // ignored. The chain waits until the loop is done, so that primary partitions come
            // first in the list.
            if (extStart == 0) extStart = e.first;
            continue;
        }
        // The number comes from the slot, not from the position in the list: with slots 0 and 2 in
        // use, the partitions are 1 and 3.
        out.partitions.push_back({slot + 1, isFatPartitionType(e.type), e.first, e.count});
    }
    if (extStart != 0) readLogicalDrives(disk, out.sectorBytes, extStart, out.partitions);
    return true;
}

bool isFatGuid(const uint8_t* guid) {
    for (const auto& type : kGptFatTypes) {
        if (std::memcmp(guid, type, sizeof type) == 0) return true;
    }
    return false;
}

bool readGpt(const VolumeWindow& disk, PartitionLayout& out, std::string& problem) {
    uint8_t header[kRecordBytes];
    bool found = false;
    // The header fills logical sector 1, so its byte offset equals the sector size. Finding it at
    // byte 4096 means the sectors are 4096 bytes.
    for (uint64_t size : kSectorSizes) {
        if (disk.read(size, header, sizeof header) == 0 &&
            std::memcmp(header, "EFI PART", 8) == 0) {
            out.sectorBytes = size;
            found = true;
            break;
        }
    }
    if (!found) {
        problem = "the protective MBR of a GPT disk, but no GPT header after it";
        return false;
    }
    out.gpt = true;
    uint64_t entriesAt = load64(header + kGptEntriesLba) * out.sectorBytes;
    uint32_t count = load32(header + kGptEntryCount);
    uint32_t entryBytes = load32(header + kGptEntrySize);
    // These values size the buffer and the loop below. At least 128 bytes an entry keeps the
    // fields read from it, which end at byte 48, inside the buffer.
    if (count == 0 || count > kMaxGptEntries || entryBytes < 128 || entryBytes % 8 != 0 ||
        entryBytes > 4096) {
        problem = "the GPT header describes no usable partition entries";
        return false;
    }
    std::vector<uint8_t> entry(entryBytes);
    for (uint32_t i = 0; i < count; ++i) {
        if (disk.read(entriesAt + uint64_t{i} * entryBytes, entry.data(), entryBytes) != 0) {
            problem = "cannot read the GPT partition entries";
            return false;
        }
        const uint8_t* type = entry.data() + kGptTypeGuid;
        if (std::memcmp(type, kUnused, sizeof kUnused) == 0) continue;
        uint64_t first = load64(entry.data() + kGptFirstLba);
        uint64_t last = load64(entry.data() + kGptLastLba);
        // The last sector is inclusive: 2048 to 4095 is 2048 sectors. A range that runs backwards
        // becomes 0 sectors, which choosePartition refuses.
        uint64_t sectors = last >= first ? last - first + 1 : 0;
        out.partitions.push_back({static_cast<int>(i + 1), isFatGuid(type), first, sectors});
    }
    return true;
}

}  // namespace

bool hasBootSignature(const uint8_t* sector) {
    return sector[kSignatureOffset] == 0x55 && sector[kSignatureOffset + 1] == 0xAA;
}

// Other types are listed too and can still be chosen by number; this only steers the choice of the
// first FAT partition.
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

bool readPartitions(const VolumeWindow& disk, PartitionLayout& out, std::string& problem) {
    uint8_t mbr[kRecordBytes];
    if (disk.read(0, mbr, kRecordBytes) != 0 || !hasBootSignature(mbr)) {
        problem = "neither a FAT volume nor a partitioned disk";
        return false;
    }
    // Cleared so that a layout used before does not keep its old partitions, as the readers only
    // append.
    out = PartitionLayout{};
    bool protective = false;
    // One protective entry in any slot is enough, and the other MBR entries are then ignored.
    for (int slot = 0; slot < 4; ++slot) protective |= entryAt(mbr, slot).type == kProtectiveType;
    if (!(protective ? readGpt(disk, out, problem) : readMbr(disk, mbr, out))) return false;
    if (out.partitions.empty()) {
        problem = "the partition table holds no partition";
        return false;
    }
    return true;
}

bool choosePartition(const PartitionLayout& layout, int number, uint64_t diskBytes, Partition& out,
                     std::string& problem) {
    const Partition* pick = nullptr;
    for (const Partition& p : layout.partitions) {
        // Asking by number skips the type test, so a partition whose type does not say FAT can be
        // picked that way.
        if (number == 0 ? p.fatType : p.number == number) {
            pick = &p;
            break;
        }
    }
    if (pick == nullptr) {
        problem = number == 0 ? "no FAT partition on the disk"
                              : "the disk has no partition " + std::to_string(number);
        return false;
    }
    std::string which = "partition " + std::to_string(pick->number);
    if (pick->firstSector == 0 || pick->sectorCount == 0) {
        problem = which + " has a bad partition table entry: it " +
                  (pick->firstSector == 0 ? "starts at sector 0, where the partition table is"
                                          : "holds no sectors");
        return false;
    }
    // Rounds down: an image of 10000 bytes has 19 whole sectors of 512.
    uint64_t sectors = diskBytes / layout.sectorBytes;
    // Compared by subtraction because first plus count could overflow with 64-bit GPT values. The
    // first test must stay in front, or the subtraction could wrap. Of 1000 sectors, a partition
    // at 900 may hold 100 but not 101.
    if (pick->firstSector >= sectors || pick->sectorCount > sectors - pick->firstSector) {
        problem = which + " reaches past the end of the image";
        return false;
    }
    out = *pick;
    return true;
}

}  // namespace platform::image
