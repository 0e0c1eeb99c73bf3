// Long file names as the volumes keep them: UTF-8 on host directories,
// UTF-16 units in an image's long-name entries; and the case-blind
// comparison Windows makes between two long names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::names {

// The most UTF-16 units a long name may hold.
constexpr size_t kMaxUnits = 255;

// UTF-8 text as UTF-16 units. False for text that is not valid UTF-8.
bool toUtf16(std::string_view text, std::u16string& out);
// UTF-16 units as UTF-8; a lone surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view units);

// True when name can be a long name on an image: 1 to 255 units, no
// control character and none of \ / : * ? " < > |, not "." or "..", and not
// ending in a blank or a dot (Windows drops those).
bool isValidLongName(std::u16string_view name);

// Upper case as Windows compares long names: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic small letters.
char16_t upper(char16_t c);
// True when a and b differ only in case.
bool sameName(std::u16string_view a, std::u16string_view b);

}  // namespace platform::names
