/*
 * Turns UTF-8 into code page 437 bytes and maps such bytes to their capitals. ASCII is copied
 * straight through; a longer sequence is decoded to a code point first and then looked up in the
 * code page. Upper-casing works on bytes already converted, so it comes after the conversion.
 */
#include "platform/names/CodePage.h"

#include <array>
#include <cstdint>

#include "platform/Cp437.h"

namespace platform::codepage {

namespace {

// Small letters of the high half and their capitals.
constexpr std::array<std::array<uint8_t, 2>, 8> kCapitals = {{
    {0x81, 0x9A},
    {0x82, 0x90},
    {0x84, 0x8E},
    {0x86, 0x8F},
    {0x87, 0x80},
    {0x91, 0x92},
    {0x94, 0x99},
    {0xA4, 0xA5},
}};

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when invalid.
size_t decodeUtf8(std::string_view text, size_t i, char32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = byte(i);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead >= 0xF8 || i + length > text.size()) return 0;
    // The mask keeps the lead's payload bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    cp = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    return length;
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
        std::optional<uint8_t> byte;
        if (length != 0) byte = cp437::fromUnicode(cp);
        // A result below 0x80 is refused too, so no multi-byte sequence can yield an ASCII byte.
        if (!byte || *byte < 0x80) {
            out += substitute;
            lossless = false;
        } else {
            out += static_cast<char>(*byte);
        }
        // An invalid byte is skipped alone, so a cut-off E2 82 gives two substitutes.
        i += length == 0 ? 1 : length;
    }
    return out;
}

char dosUpperHigh(char c) {
    auto b = static_cast<uint8_t>(c);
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
