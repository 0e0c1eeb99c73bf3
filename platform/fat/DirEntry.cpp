/*
 * Translates between the raw bytes of a directory entry and the names, cluster numbers and stamps
 * the callers work with. The functions keep no state between calls apart from one upper-case
 * table; they read or write the buffer they are given, and putting it on disk is the caller's job.
 * A name goes in through packName, whose 11 bytes then serve nameMatches and makeEntry, and it
 * comes back out through entryNameChars.
 */
#include "platform/fat/DirEntry.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/fat/Bytes.h"
#include "platform/names/CodePage.h"
#include "platform/names/ShortNames.h"

namespace platform::fat {
namespace {

constexpr uint8_t kStoredE5 = 0x05;  // a name that really begins with 0xE5

// DOS upper case, the one the directory search compares in: a name the
// search finds must be one that open and delete find too.
uint8_t upper(uint8_t c) {
    return static_cast<uint8_t>(names::dosUpper(static_cast<char>(c)));
}

}  // namespace

bool packName(std::string_view name, uint8_t* packed) {
    if (!names::isShortName(name)) return false;
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    // Blanks fill what the name leaves open, so "ding.wav" becomes "DING", four blanks, "WAV".
    std::memset(packed, ' ', kNameBytes);
    for (size_t i = 0; i < base.size(); ++i) packed[i] = upper(static_cast<uint8_t>(base[i]));
    for (size_t i = 0; i < ext.size(); ++i) packed[8 + i] = upper(static_cast<uint8_t>(ext[i]));
    // A first byte of 0xE5 would mark the entry as deleted, so 0x05 stands in for it on disk;
    // entryNameChars turns it back.
    if (packed[0] == kEntryFree) packed[0] = kStoredE5;
    return true;
}

std::string entryName(const uint8_t* e) {
    char out[12];
    return std::string(out, entryNameChars(e, out));
}

size_t entryNameChars(const uint8_t* e, char (&out)[12]) {
    // Every entry of every listing comes through here: upper case by table.
    static const std::array<char, 256> kUpper = [] {
        std::array<char, 256> table{};
        for (size_t c = 0; c < table.size(); ++c)
            table[c] = static_cast<char>(upper(static_cast<uint8_t>(c)));
        return table;
    }();
    size_t n = 0;
    // Only trailing blanks are cut, so a blank inside the base or extension stays.
    size_t base = 8, ext = 3;
    while (base > 0 && e[kEntName + base - 1] == ' ') --base;
    while (ext > 0 && e[kEntName + 8 + ext - 1] == ' ') --ext;
    for (size_t i = 0; i < base; ++i) out[n++] = kUpper[e[kEntName + i]];
    if (n > 0 && static_cast<uint8_t>(out[0]) == kStoredE5) out[0] = static_cast<char>(kEntryFree);
    if (ext > 0) out[n++] = '.';
    for (size_t i = 0; i < ext; ++i) out[n++] = kUpper[e[kEntName + 8 + i]];
    return n;
}

// Only the entry's side is folded to upper case: packed must already be in packName's form, or a
// lower-case letter in it matches nothing.
bool nameMatches(const uint8_t* e, const uint8_t* packed) {
    for (size_t i = 0; i < kNameBytes; ++i)
        if (upper(e[kEntName + i]) != packed[i]) return false;
    return true;
}

uint8_t shortNameChecksum(const uint8_t* packed) {
    uint8_t sum = 0;
    // Rotates the sum right by one bit, then adds the next byte modulo 256: after "A" it is 0x41,
    // and "B" makes it 0x80 + 0x20 + 0x42 = 0xE2.
    for (size_t i = 0; i < kNameBytes; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + packed[i]);
    return sum;
}

uint32_t firstCluster(const uint8_t* e, FatType type) {
    uint32_t low = load16(e + kEntClusterLow);
    if (type != FatType::fat32) return low;
    // A FAT32 cluster number has 28 bits; the top four are reserved and masked off.
    return (uint32_t{load16(e + kEntClusterHigh)} << 16 | low) & 0x0FFFFFFF;
}

void setFirstCluster(uint8_t* e, uint32_t cluster, FatType type) {
    store16(e + kEntClusterLow, static_cast<uint16_t>(cluster));
    if (type == FatType::fat32) store16(e + kEntClusterHigh, static_cast<uint16_t>(cluster >> 16));
}

uint32_t writeStamp(const uint8_t* e) {
    return uint32_t{load16(e + kEntWriteDate)} << 16 | load16(e + kEntWriteTime);
}

uint32_t dosStamp(const DosDate& date, const DosTime& time) {
    // The year has seven bits, so it is held to 1980 to 2107. 2024-03-15 13:45:31 gives date
    // 0x586F and time 0x6DAF, the odd second lost.
    int year = std::clamp(date.year - 1980, 0, 127);
    uint32_t d = static_cast<uint32_t>(year << 9 | date.month << 5 | date.day);
    uint32_t t = static_cast<uint32_t>(time.hour << 11 | time.minute << 5 | time.second / 2);
    return d << 16 | t;
}

void setWriteStamp(uint8_t* e, uint32_t stamp) {
    store16(e + kEntWriteTime, static_cast<uint16_t>(stamp));
    store16(e + kEntWriteDate, static_cast<uint16_t>(stamp >> 16));
    store16(e + kEntAccessDate, static_cast<uint16_t>(stamp >> 16));
}

namespace {

// Where the 13 units of a long-name entry lie: 5, 6 and 2 of them.
constexpr size_t kLfnUnitAt[kLfnUnits] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

}  // namespace

void loadLongNameUnits(const uint8_t* e, char16_t* units) {
    for (size_t i = 0; i < kLfnUnits; ++i)
        units[i] = static_cast<char16_t>(load16(e + kLfnUnitAt[i]));
}

// Ordinals count from 1. A name of 20 units takes two entries: the second starts at unit 13,
// carries ordinal 0x42 and holds 7 units, the zero and five 0xFFFF. A name of exactly 13 units
// fills its entry with no zero unit, which longNameOf accepts.
void makeLongNameEntry(uint8_t* e, std::u16string_view name, size_t ordinal, uint8_t checksum) {
    std::memset(e, 0, kEntryBytes);
    size_t from = (ordinal - 1) * kLfnUnits;
    bool last = from + kLfnUnits >= name.size();
    e[kLfnOrdinal] = static_cast<uint8_t>(ordinal | (last ? kLfnLastOrdinal : 0));
    e[kEntAttr] = kAttrLongName;
    e[kLfnChecksum] = checksum;
    for (size_t i = 0; i < kLfnUnits; ++i) {
        size_t at = from + i;
        uint16_t unit = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
        store16(e + kLfnUnitAt[i], unit);
    }
}

namespace {

constexpr std::string_view kDetailTag = "fat ";
constexpr size_t kDetailFrom = kEntCaseFlags;  // up to the access date's end
constexpr size_t kDetailBytes = kEntClusterHigh - kEntCaseFlags;

}  // namespace

std::string entryDetail(const uint8_t* e) {
    std::string detail(kDetailTag);
    // The eight bytes are raw and may hold zeros, hence the explicit length.
    detail.append(reinterpret_cast<const char*>(e + kDetailFrom), kDetailBytes);
    return detail;
}

void restoreEntryDetail(uint8_t* e, const std::string& detail) {
    // The exact length, tag included, keeps the copy below inside detail.
    if (detail.size() != kDetailTag.size() + kDetailBytes || detail.rfind(kDetailTag, 0) != 0)
        return;
    std::memcpy(e + kDetailFrom, detail.data() + kDetailTag.size(), kDetailBytes);
}

void makeEntry(uint8_t* e, const uint8_t* packed, uint8_t attr, uint32_t stamp, int tenths) {
    // The zeroed cluster and size fields make the entry an empty file until the caller fills them.
    std::memset(e, 0, kEntryBytes);
    std::memcpy(e + kEntName, packed, kNameBytes);
    e[kEntAttr] = attr;
    e[kEntCreateTenths] = static_cast<uint8_t>(tenths);
    store16(e + kEntCreateTime, static_cast<uint16_t>(stamp));
    store16(e + kEntCreateDate, static_cast<uint16_t>(stamp >> 16));
    setWriteStamp(e, stamp);
}

}  // namespace platform::fat
