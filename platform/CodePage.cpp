/*
 * Converts text between UTF-8 and code page 437, and makes capitals within the code page. Bytes
 * below 0x80 are the same on both sides; the others go through kHighHalf, indexed by byte minus
 * 0x80 towards UTF-8 and searched for the way back. Every byte has a code point, so toUtf8 loses
 * nothing, while fromUtf8 can meet characters the page lacks and then writes the substitute and
 * clears lossless.
 */
#include "platform/CodePage.h"

#include <array>
#include <cstdint>

namespace platform::codepage {

namespace {

// Unicode code points of the code page 437 bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Small letters of the high half and their capitals.
constexpr std::array<std::array<uint8_t, 2>, 8> kCapitals = {{
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
}};

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when invalid.
size_t decodeUtf8(std::string_view text, size_t i, char32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = byte(i);
    // A continuation byte, 0x80 to 0xBF, cannot lead and gets length 0.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead >= 0xF8 || i + length > text.size()) return 0;
    // The mask keeps the lead's payload bits, 0x1F for two bytes and 0x0F for three. C3 A9 gives
    // 3, then 3 << 6 | 0x29 = 0xE9, which highByteFor finds at index 2, byte 0x82.
    cp = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    return length;
}

// Only the high half is searched, so an ASCII character spelt in two bytes, such as C1 81 for A,
// gives -1 and ends as the substitute.
int highByteFor(char32_t cp) {
    for (size_t k = 0; k < kHighHalf.size(); ++k) {
        if (kHighHalf[k] == cp) return static_cast<int>(0x80 + k);
    }
    return -1;
}

// Three bytes are enough, as the table's entries are 16 bits wide: 0x2502 becomes E2 94 82.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string fromUtf8(std::string_view text, char substitute, bool& lossless) {
    std::string out;
    out.reserve(text.size());
    lossless = true;
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            out += text[i++];
            continue;
        }
        char32_t cp = 0;
        size_t length = decodeUtf8(text, i, cp);
        int high = length == 0 ? -1 : highByteFor(cp);
        if (high < 0) {
            out += substitute;
            lossless = false;
        } else {
            out += static_cast<char>(high);
        }
        // After an invalid sequence only one byte is skipped, so that a valid character right
        // behind it is still read. A cut-off E2 94 at the end gives two substitutes.
        i += length == 0 ? 1 : length;
    }
    return out;
}

std::string toUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a high byte would be negative and miss the table without this
        // cast.
        auto b = static_cast<uint8_t>(c);
        appendUtf8(out, b < 0x80 ? b : kHighHalf[b - 0x80]);
    }
    return out;
}

// A high letter without a pair in kCapitals comes back unchanged, as 0x83 does. One byte always
// gives one byte, so the string form keeps its length.
char dosUpper(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    auto b = static_cast<uint8_t>(c);
    if (b < 0x80) return c;
    for (const auto& pair : kCapitals) {
        if (pair[0] == b) return static_cast<char>(pair[1]);
    }
    return c;
}

std::string dosUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = dosUpper(c);
    return out;
}

}  // namespace platform::codepage
