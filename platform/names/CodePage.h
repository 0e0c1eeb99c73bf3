// Host names (UTF-8) as the code page 437 text of DOS names, and DOS upper
// case.
#pragma once

#include <string>
#include <string_view>

namespace platform::codepage {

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

}  // namespace platform::codepage
