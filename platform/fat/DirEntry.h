// One 32-byte directory entry: the 8.3 name in its packed 11-byte form, the
// attribute byte, the time stamps, the first cluster and the size; and the
// long-name entries (attribute 0x0F) that Windows puts before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/fat/BootSector.h"

namespace platform::fat {

constexpr size_t kEntryBytes = 32;
constexpr size_t kNameBytes = 11;
constexpr uint8_t kEntryFree = 0xE5;     // first name byte of a deleted entry
constexpr uint8_t kEntryEnd = 0x00;      // first name byte of the end marker
constexpr uint8_t kAttrLongName = 0x0F;  // read-only, hidden, system and label together

// Field offsets inside an entry.
constexpr size_t kEntName = 0;           // 11
constexpr size_t kEntAttr = 11;          // 1
constexpr size_t kEntCaseFlags = 12;     // 1
constexpr size_t kEntCreateTenths = 13;  // 1
constexpr size_t kEntCreateTime = 14;    // 2
constexpr size_t kEntCreateDate = 16;    // 2
constexpr size_t kEntAccessDate = 18;    // 2
constexpr size_t kEntClusterHigh = 20;   // 2, FAT32 only
constexpr size_t kEntWriteTime = 22;     // 2
constexpr size_t kEntWriteDate = 24;     // 2
constexpr size_t kEntClusterLow = 26;    // 2
constexpr size_t kEntSize = 28;          // 4
// Long-name entries.
constexpr size_t kLfnOrdinal = 0;    // 1: sequence number, 0x40 on the last
constexpr size_t kLfnChecksum = 13;  // 1: checksum of the short name it belongs to

inline bool isEndEntry(const uint8_t* e) {
    return e[kEntName] == kEntryEnd;
}
inline bool isFreeEntry(const uint8_t* e) {
    return e[kEntName] == kEntryFree;
}
inline bool isLongNameEntry(const uint8_t* e) {
    return (e[kEntAttr] & 0x3F) == kAttrLongName;
}

// Packs an 8.3 name ("DING.WAV", any case) into its 11-byte stored form.
// False when name is not a valid 8.3 name (too long, a wildcard, a blank or
// another character DOS refuses).
bool packName(std::string_view name, uint8_t* packed);

// The entry's name as the directory search shows it: upper case, blanks
// trimmed, "NAME.EXT" or "NAME".
std::string entryName(const uint8_t* e);
// entryName into out, without a string: its length.
size_t entryNameChars(const uint8_t* e, char (&out)[12]);

// True when the entry's stored name equals packed, ignoring ASCII case.
bool nameMatches(const uint8_t* e, const uint8_t* packed);

// The checksum of a stored short name that its long-name entries carry.
uint8_t shortNameChecksum(const uint8_t* packed);

uint32_t firstCluster(const uint8_t* e, FatType type);
void setFirstCluster(uint8_t* e, uint32_t cluster, FatType type);

// Packed DOS date (high word) and time (low word) of the last write.
uint32_t writeStamp(const uint8_t* e);
// The stamp of date and time, two-second resolution.
uint32_t dosStamp(const DosDate& date, const DosTime& time);
// Sets the last-write stamp and the access date.
void setWriteStamp(uint8_t* e, uint32_t stamp);

// Long-name entries hold 13 UTF-16 units each, at these offsets.
constexpr size_t kLfnUnits = 13;
constexpr uint8_t kLfnLastOrdinal = 0x40;  // on the entry farthest from the short one
constexpr size_t kLfnMaxEntries = 20;      // 255 units
// The 13 units of a long-name entry, in name order.
void loadLongNameUnits(const uint8_t* e, char16_t* units);
// Fills e as the long-name entry of ordinal (1 nearest the short entry) for
// name, whose short entry has checksum: its 13 units, the name's end marked
// by one zero unit and the rest 0xFFFF, as Windows writes them.
void makeLongNameEntry(uint8_t* e, std::u16string_view name, size_t ordinal, uint8_t checksum);

// An entry's detail in a FileIdentity: "fat " and the bytes an identity
// has no field for (case bits, creation stamp, access date).
std::string entryDetail(const uint8_t* e);
// Puts those bytes back from detail; a detail of another form changes nothing.
void restoreEntryDetail(uint8_t* e, const std::string& detail);

// A new entry: name, attribute, empty, created and written at stamp.
void makeEntry(uint8_t* e, const uint8_t* packed, uint8_t attr, uint32_t stamp, int tenths);

}  // namespace platform::fat
