#include "inspect/EntryNotes.h"

#include <algorithm>
#include <array>

#include "common/Numbers.h"
#include "platform/base/LittleEndian.h"

namespace inspect {

namespace {

struct ToolNote {
    std::string_view name;
    std::string_view note;
};

// Names are matched whole and case-sensitively against the shortened display name, so MEM.EXE is
// found as MEM.
constexpr std::array<ToolNote, 12> kToolNotes{{
    {"MEM", " (display operating memory size)"},
    {"LABEL", " (display and change disk label)"},
    {"CHKDSK", " (check disk)"},
    {"SCANDISK", " (check disk)"},
    {"MSCDEX", " (load CD-ROM driver)"},
    {"SCANREG", " (check system register)"},
    {"EXTRACT", " (unpack files from compressed archive)"},
    {"IEXTRACT", " (unpack files from compressed archive)"},
    {"FDISK", " (install new hard drive)"},
    {"ATTRIB", " (list files and their attributes)"},
    {"DEBUG", " (debug utility)"},
    {"FIND", " (search folder or document)"},
}};

struct AttributeNote {
    uint8_t attr;
    std::string_view note;
};

// The first six entries are pairs that differ only in the 0x20 bit; a combination that is not
// spelled out, such as 0x23, gets no note. The blank at the end keeps the note apart from a kind
// note that opens without one, such as a bare "RMI".
constexpr std::array<AttributeNote, 9> kAttributeNotes{{
    {0x27, " (system, hidden, readonly) "},
    {0x07, " (system, hidden, readonly) "},
    {0x22, " (hidden) "},
    {0x02, " (hidden) "},
    {0x26, " (system, hidden) "},
    {0x06, " (system, hidden) "},
    {0x03, " (hidden, readonly) "},
    {0x12, " (hidden, folder) "},
    {0x13, " (hidden, folder, readonly) "},
}};

// A kind a folder knows by extension. Where signature is set the file must
// begin with it, or it gets damagedNote instead; a WAV header is read for
// its note.
struct KindRule {
    std::string_view keyword;
    std::string_view ext;
    std::string_view note;
    std::string_view signature;
    std::string_view damagedNote;
    bool readsWaveHeader = false;
};

// Each pair of keyword and ext appears once, so at most one rule fits an entry. The WAV rule
// leaves its texts empty because waveHeaderNote builds them.
constexpr std::array<KindRule, 11> kKindRules{{
    {"cursors", "ANI", " (animated cursor)", "RIFF", " (Cursor: Damaged)"},
    {"fonts", "INI", " (settings)", {}, {}},
    {"fonts", "TTF", " (true type font)", {}, {}},
    {"help", "HLP", " (help)", "?_", " (damaged help file)"},
    {"help", "CHM", " (compiled html)", {}, {}},
    {"help", "HTI", " (html template)", {}, {}},
    {"media", "MID", " (Midi)", {}, {}},
    {"media", "WAV", {}, {}, {}, true},
    {"sendto", "LNK", " (link)", {}, {}},
    {"inf", "INF", " (install info)", {}, {}},
    {"inf", "PNF", " (precompilated install info)", {}, {}},
}};

// A misspelt keyword would otherwise compile and simply never match a row.
static_assert(std::ranges::all_of(kKindRules,
                                  [](const KindRule& rule) {
                                      return isCatalogueKeyword(rule.keyword);
                                  }),
              "every kind rule names a folder of the catalogue");

// Offsets of the canonical RIFF WAVE header.
constexpr size_t kRiffId = 0;
constexpr size_t kWaveFmtId = 8;
constexpr size_t kChannels = 22;
constexpr size_t kSampleRate = 24;
// The last field read: its four bytes end at offset 32, which is exactly kWaveHeaderSize.
constexpr size_t kByteRate = 28;

// The header's numbers are signed: a channel count above 32767 reads as
// negative.
int16_t signed16(std::string_view bytes, size_t at) {
    return static_cast<int16_t>(platform::load16(bytes, at));
}

int32_t signed32(std::string_view bytes, size_t at) {
    return static_cast<int32_t>(platform::load32(bytes, at));
}

std::string otherKindNote(OtherKindNote other, std::string_view ext) {
    switch (other) {
        case OtherKindNote::none:
            return {};
        case OtherKindNote::parenthesised:
            return " (" + std::string(ext) + ")";
        case OtherKindNote::bare:
            return std::string(ext);
        case OtherKindNote::tight:
            return "(" + std::string(ext) + ")";
    }
    // Reached only when other holds a value outside the enumerators.
    return {};
}

// The first count bytes of the file at path (fewer when it is shorter), read
// into bytes, which keeps its room for the next file. Opening or reading it
// is checked: a failure ends the program.
std::string_view readFileStart(std::string_view path, size_t count, std::string& bytes) {
    platform::files::ByteFile file;
    platform::files::openBytesForAGlance(file, path);
    platform::console::ioCheck();
    bytes.resize(count);
    bytes.resize(platform::files::readBlock(file, bytes.data(), count));
    platform::console::ioCheck();
    platform::files::closeBytes(file);
    platform::console::ioCheck();
    return bytes;
}

}  // namespace

std::string displayNameOf(const ManagedFolder& row, std::string_view name) {
    // The last four characters go without a look for a dot: CHIMES.WAV becomes CHIMES, README
    // becomes RE, and a name of exactly four characters becomes empty.
    if (!row.shortensName || name.size() <= 3) return std::string(name);
    return std::string(name.substr(0, name.size() - 4));
}

std::string_view toolNote(std::string_view displayName) {
    for (const ToolNote& tool : kToolNotes) {
        if (tool.name == displayName) return tool.note;
    }
    return {};
}

std::string_view attributeNote(uint8_t attr) {
    for (const AttributeNote& entry : kAttributeNotes) {
        if (entry.attr == attr) return entry.note;
    }
    return {};
}

std::string waveHeaderNote(std::string_view header, std::string_view ext) {
    std::string damaged = " (" + std::string(ext) + ": Damaged)";
    // Must come before the fields are loaded, since they reach up to the last of the 32 bytes.
    if (header.size() < kWaveHeaderSize) return damaged;
    int16_t channels = signed16(header, kChannels);
    // The eight bytes compared at offset 8 span both the WAVE mark and the id of the first chunk,
    // so a file whose format chunk comes later counts as damaged.
    if (header.substr(kRiffId, 4) != "RIFF" || header.substr(kWaveFmtId, 8) != "WAVEfmt " ||
        channels == 0 || channels > 2) {
        return damaged;
    }
    std::string note = " (" + std::string(ext);
    if (channels == 1) note += ", mono";
    if (channels == 2) note += ", stereo";
    // A rate of 44100 gives 43 and a byte rate of 176400 gives 172, as the divisor is 1024.
    note += ", " + std::to_string(numbers::scaled(signed32(header, kSampleRate), numbers::kKilo));
    note += "kHz, " + std::to_string(numbers::scaled(signed32(header, kByteRate), numbers::kKilo));
    return note + "kb/s)";
}

std::string readWaveHeader(std::string_view path, std::string& fileStart) {
    return waveHeaderNote(readFileStart(path, kWaveHeaderSize, fileStart), extensionOf(path));
}

std::string kindNote(const ManagedFolder& row, const platform::SearchEntry& entry,
                     std::string& fileStart) {
    std::string_view ext = extensionOf(entry.name);
    std::string note;
    if (row.notesTools) {
        note = toolNote(displayNameOf(row, entry.name));
    } else {
        note = otherKindNote(row.otherKinds, ext);
        for (const KindRule& rule : kKindRules) {
            if (rule.keyword != row.keyword || rule.ext != ext) continue;
            if (rule.readsWaveHeader) {
                note = readWaveHeader(entryPath(row, entry.name), fileStart);
                continue;
            }
            note = rule.note;
            if (!rule.signature.empty() &&
                readFileStart(entryPath(row, entry.name), rule.signature.size(), fileStart) !=
                    rule.signature) {
                note = rule.damagedNote;
            }
        }
    }
    if (displayNameOf(row, entry.name) == "INDEX.DAT") note = " (index)";
    return note;
}

EntryNotes entryNotes(const ManagedFolder& row, const platform::SearchEntry& entry,
                      std::string& fileStart) {
    return {displayNameOf(row, entry.name), kindNote(row, entry, fileStart),
            std::string(attributeNote(entry.attr))};
}

}  // namespace inspect
