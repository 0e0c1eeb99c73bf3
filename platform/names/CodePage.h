// Code page 437, the character set of DOS names and of the console text:
// its mapping to and from the UTF-8 of host names and of the terminal, and
// DOS upper case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::names {

// The Unicode character a code page 437 byte shows on screen. Bytes below
// 0x20 map to their screen glyphs (0x01 a smiling face, 0x1B a left arrow),
// byte 0 to a blank.
char32_t toUnicode(uint8_t byte);

// The code page 437 byte for a Unicode character typed on the host; none for
// characters the code page has no form of. Control characters map to
// themselves.
std::optional<uint8_t> fromUnicode(char32_t ch);

// Appends the UTF-8 form of one code page 437 byte. The console controls
// BEL, BS, TAB, LF and CR pass through as themselves; every other byte,
// ESC included, becomes its glyph, so that no file text can reach the
// terminal as a control sequence.
void appendUtf8(std::string& out, uint8_t byte);

// A whole code page 437 text as UTF-8, by appendUtf8.
std::string toUtf8(std::string_view text);

// Host text (UTF-8) as code page 437. A character without a code page 437
// form, or a byte that is not valid UTF-8, becomes substitute; lossless is
// cleared when that happened.
std::string fromUtf8(std::string_view text, char substitute, bool& lossless);

// The capital of a byte of the high half (0x80 to 0xFF), or the byte itself.
char dosUpperHigh(char c);

// DOS upper case: ASCII letters and the accented small letters whose capital
// is in code page 437. Inline: every name a walk reads goes through it.
inline char dosUpper(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (static_cast<unsigned char>(c) < 0x80) return c;
    return dosUpperHigh(c);
}
std::string dosUpper(std::string_view text);

}  // namespace platform::names
