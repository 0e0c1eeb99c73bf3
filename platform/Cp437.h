// Code page 437, the character set of the console text, and its mapping to
// and from the UTF-8 of the host terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cp437 {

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

}  // namespace platform::cp437
