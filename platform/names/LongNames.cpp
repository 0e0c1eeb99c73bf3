/*
 * Converts long names between UTF-8 and UTF-16, decides which names an image may hold, and
 * compares names without case. Decoding to UTF-16 is strict and fails on the first bad sequence,
 * while the way back always gives text, with a replacement for a lone surrogate. Comparison folds
 * one unit at a time through upper, so a name never changes length by folding.
 */
#include "platform/names/LongNames.h"

#include <algorithm>

namespace platform::names {

// On false, out keeps the units decoded before the bad sequence, so it is of use only after true.
bool toUtf16(std::string_view text, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        unsigned char lead = byte(i);
        // The count of continuation bytes the lead byte announces; 4 marks a byte that cannot
        // start a character, such as 0x80 or 0xFF.
        size_t extra = lead < 0x80           ? 0
                       : (lead >> 5) == 0x6  ? 1
                       : (lead >> 4) == 0xE  ? 2
                       : (lead >> 3) == 0x1E ? 3
                                             : 4;
        if (extra == 4 || (extra > 0 && i + extra >= text.size())) return false;
        // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further
        // bytes.
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return false;
            code = code << 6 | (byte(i + k) & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are no text.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // C0 AF decodes to 0x2F, below the least value 0x80 for two bytes, and is refused.
        if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code >= 0x10000) {
            // U+1F3B5 leaves 0xF3B5, whose upper bits give 0xD83C and whose low ten give 0xDFB5.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += extra + 1;
    }
    return true;
}

std::string toUtf8(std::u16string_view units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t code = units[i];
        // The bound on i + 1 keeps a high surrogate at the end of the text from reading past it;
        // it falls to the next branch.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

bool isValidLongName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxUnits || name == u"." || name == u"..") return false;
    if (name.back() == u' ' || name.back() == u'.') return false;
    constexpr std::u16string_view kRefused = u"\\/:*?\"<>|";
    return std::none_of(name.begin(), name.end(), [&](char16_t c) {
        return c < 0x20 || kRefused.find(c) != std::u16string_view::npos;
    });
}

char16_t upper(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    // 0xF7 is the division sign; taking 32 off would make it equal to the multiplication sign
    // 0xD7.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
    if (c == 0xFF) return 0x178;
    // The units left out do not follow the pairing: 0x131 would turn into 0x130, and 0x149 into
    // 0x148.
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {
        // Latin Extended-A pairs capitals and small letters on even and odd
        // places, shifted by one between U+0139 and U+0148 and after U+0178.
        bool shifted = (c >= 0x139 && c <= 0x148) || c >= 0x179;
        // 0x101 is odd in an unshifted run and gives 0x100; 0x142 is even in a shifted one and
        // gives 0x141.
        bool small = shifted ? (c % 2 == 0) : (c % 2 == 1);
        return small ? static_cast<char16_t>(c - 1) : c;
    }
    // 0x3C2, the final sigma, has no capital 32 places below and stays as it is.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    return c;
}

bool sameName(std::u16string_view a, std::u16string_view b) {
    // The sizes are compared first because std::equal reads as many units of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return upper(x) == upper(y); });
}

}  // namespace platform::names
