// Code page 437, the character set of DOS names, against the UTF-8 of host
// names.
#pragma once

#include <string>
#include <string_view>

namespace platform::codepage {

// Host text (UTF-8) as code page 437. A character without a code page 437
// form, or a byte that is not valid UTF-8, becomes substitute; lossless is
// cleared when that happened.
std::string fromUtf8(std::string_view text, char substitute, bool& lossless);

// Code page 437 text as UTF-8 (bytes below 0x80 pass unchanged).
std::string toUtf8(std::string_view text);

// DOS upper case: ASCII letters and the accented letters whose capital is in
// code page 437.
char dosUpper(char c);
std::string dosUpper(std::string_view text);

}  // namespace platform::codepage
