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

// DOS upper case: ASCII letters and the accented small letters whose capital
// is in code page 437.
char dosUpper(char c);
std::string dosUpper(std::string_view text);

}  // namespace platform::codepage
