#include "inspect/EntryNotes.h"

#include <gtest/gtest.h>

#include "tests/support/TempTreeFixture.h"

namespace inspect {
namespace {

std::string header32(const std::string& wave) {
    return wave.substr(0, 32);
}

// Puts a 16-bit value at offset into a copy of bytes.
std::string with16(std::string bytes, size_t at, int value) {
    // Low byte first, the order in which the header fields are loaded.
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
    return bytes;
}

struct WaveCase {
    const char* what;
    std::string header;
    const char* note;
};

TEST(WaveHeaderNote, ReportsChannelsAndRatesOrDamage) {
    using testsupport::waveHeader;
    // One channel of 8 bits makes the byte rate equal the sample rate: 22050 / 1024 is 21.5, which
    // rounds to 22 in both figures.
    std::string mono = header32(waveHeader(1, 22050, 8));
    std::string notFmt = mono;
    // Offset 12 holds the id of the first chunk, the second half of the "WAVEfmt " comparison.
    notFmt.replace(12, 4, "LIST");
    std::string notRiff = mono;
    notRiff.replace(0, 4, "RIFX");
    // For 44100 Hz, two channels of 16 bits make 176400 bytes a second, and 176400 / 1024 rounds
    // to 172. The count 65535 loads as -1, which is neither zero nor above 2, so the note carries
    // rates but no channel word.
    const WaveCase cases[] = {
        {"mono 22 kHz 8 bits", mono, " (WAV, mono, 22kHz, 22kb/s)"},
        {"stereo 44.1 kHz 16 bits", header32(waveHeader(2, 44100, 16)),
         " (WAV, stereo, 43kHz, 172kb/s)"},
        {"three channels", header32(waveHeader(3, 22050, 8)), " (WAV: Damaged)"},
        {"no channels", with16(mono, 22, 0), " (WAV: Damaged)"},
        {"channel count reads negative", with16(mono, 22, 65535), " (WAV, 22kHz, 22kb/s)"},
        {"format chunk not first", notFmt, " (WAV: Damaged)"},
        {"not RIFF", notRiff, " (WAV: Damaged)"},
        {"one byte short", mono.substr(0, 31), " (WAV: Damaged)"},
        {"empty file", "", " (WAV: Damaged)"},
        // 1536 and 2560 are exact halves: both round to the even 2.
        {"halves go to even", header32(waveHeader(1, 1536, 8)), " (WAV, mono, 2kHz, 2kb/s)"},
        {"halves go to even, upwards", header32(waveHeader(1, 2560, 8)),
         " (WAV, mono, 2kHz, 2kb/s)"},
    };
    for (const WaveCase& c : cases) {
        EXPECT_EQ(waveHeaderNote(c.header, "WAV"), c.note) << c.what;
    }
}

TEST(WaveHeaderNote, ReadsOnlyTheFirst32Bytes) {
    std::string wave = testsupport::waveHeader(2, 44100, 16) + std::string(1000, '\x7F');
    EXPECT_EQ(waveHeaderNote(wave.substr(0, 32), "WAV"), " (WAV, stereo, 43kHz, 172kb/s)");
}

TEST(AttributeNote, WholeByteComparedWithTheTable) {
    // The values are held as int so that a failure message prints them as hex numbers; a uint8_t
    // would be streamed as a character. The entries with an empty note include near misses such as
    // 0x32, which is the listed 0x12 plus 0x20.
    const std::pair<int, const char*> cases[] = {
        {0x27, " (system, hidden, readonly) "},
        {0x07, " (system, hidden, readonly) "},
        {0x22, " (hidden) "},
        {0x02, " (hidden) "},
        {0x26, " (system, hidden) "},
        {0x06, " (system, hidden) "},
        {0x03, " (hidden, readonly) "},
        {0x12, " (hidden, folder) "},
        {0x13, " (hidden, folder, readonly) "},
        {0x20, ""},
        {0x21, ""},
        {0x00, ""},
        {0x23, ""},
        {0x24, ""},
        {0x10, ""},
        {0x32, ""},
    };
    for (auto [attr, note] : cases) {
        EXPECT_EQ(attributeNote(static_cast<uint8_t>(attr)), note) << std::hex << attr;
    }
}

TEST(ToolNote, KnowsTheToolsByWholeName) {
    // The last three names guard the exact match: a longer name that starts with a tool's name, a
    // lower-case one and a mere prefix.
    const std::pair<const char*, const char*> cases[] = {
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
        {"MEMMAKER", ""},
        {"mem", ""},
        {"ME", ""},
    };
    for (auto [name, note] : cases) EXPECT_EQ(toolNote(name), note) << name;
}

TEST(DisplayName, ShortensOnlyInRowsThatSaySo) {
    struct Case {
        const char* keyword;
        const char* name;
        const char* shown;
    };
    // Covers the length limit from both sides: ABC stays whole, while ABCD loses all four
    // characters. The cookies, sendto and inf rows do not shorten, so their names keep the
    // extension.
    const Case cases[] = {
        {"media", "CHIMES.WAV", "CHIMES"},
        {"commands", "MEM.EXE", "MEM"},
        {"fonts", "ABCD", ""},
        {"cursors", "ABC", "ABC"},
        {"cursors", "AB", "AB"},
        {"cookies", "INDEX.DAT", "INDEX.DAT"},
        {"sendto", "X.LNK", "X.LNK"},
        {"inf", "SETUP.INF", "SETUP.INF"},
        {"media", "README", "RE"},
    };
    for (const Case& c : cases) {
        // findFolder returns nullptr for an unknown keyword and the result is dereferenced
        // unchecked, so a new case must use a keyword of the catalogue.
        EXPECT_EQ(displayNameOf(*findFolder(c.keyword), c.name), c.shown) << c.keyword << c.name;
    }
}

// Kinds that need no look into the file.
TEST(KindNote, ByFolderAndExtension) {
    struct Case {
        const char* keyword;
        const char* name;
        const char* note;
    };
    const Case cases[] = {
        {"commands", "MEM.EXE", " (display operating memory size)"},
        {"commands", "SCANDISK.EXE", " (check disk)"},
        {"commands", "MEMMAKER.EXE", ""},
        {"cookies", "NOTES.TXT", " (TXT)"},
        {"cookies", "INDEX.DAT", " (index)"},
        {"cursors", "ARROW.CUR", " (CUR)"},
        {"fonts", "WIN.INI", " (settings)"},
        {"fonts", "ARIAL.TTF", " (true type font)"},
        {"fonts", "COURE.FON", " (FON)"},
        {"help", "WIN.CHM", " (compiled html)"},
        {"help", "WIN.HTI", " (html template)"},
        {"help", "README", " (DME)"},
        {"help", "INDEX.DAT", " (index)"},
        {"history", "X.URL", ""},
        {"media", "TOWN.MID", " (Midi)"},
        {"media", "TADA.RMI", "RMI"},
        {"recent", "A.BC", ""},
        {"recent", "INDEX.DAT", " (index)"},
        {"sendto", "NOTES.TXT", "(TXT)"},
        {"sendto", "MAIL.LNK", " (link)"},
        {"sendto", "A.BC", "(.BC)"},
        {"inf", "SETUP.INF", " (install info)"},
        {"inf", "SETUP.PNF", " (precompilated install info)"},
        {"inf", "LAYOUT.TXT", "TXT"},
    };
    for (const Case& c : cases) {
        platform::SearchEntry entry;
        entry.name = c.name;
        entry.attr = 0x20;
        entry.size = entry.sizeWide = 100;
        std::string fileStart;
        EXPECT_EQ(kindNote(*findFolder(c.keyword), entry, fileStart), c.note)
            << c.keyword << "/" << c.name;
    }
}

}  // namespace
}  // namespace inspect
