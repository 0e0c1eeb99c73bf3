/*
 * Reads numbers from text and turns byte counts into short texts. sizeText picks a unit from a
 * table and leaves the division to scaled, which rounds through roundHalfEven. readNumber reports
 * bad input as an empty optional, while cutText shortens silently.
 */
#include "common/Numbers.h"

#include <array>
#include <cmath>
#include <limits>

namespace numbers {

namespace {

struct SizeUnit {
    int64_t size;
    std::string_view suffix;
};

// Must stay in ascending order from bytes: sizeText climbs from index 0 and stops at the first
// unit that is not reached.
constexpr std::array<SizeUnit, 4> kUnits{{{1, "bytes"}, {kKilo, "k"}, {kMega, "M"}, {kGiga, "G"}}};

}  // namespace

std::optional<int32_t> readNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Tested after each digit, so value cannot overflow 64 bits however long the text is. The
        // extra 1 lets 2147483648 pass here for "-2147483648"; without the minus the range test
        // below refuses it.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() ||
        value < std::numeric_limits<int32_t>::min()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

int64_t roundHalfEven(double value) {
    // nearbyint follows the current rounding mode, and the default one takes halves to even.
    return static_cast<int64_t>(std::nearbyint(value));
}

int64_t scaled(int64_t value, int64_t divisor) {
    return roundHalfEven(static_cast<double>(value) / static_cast<double>(divisor));
}

std::string sizeText(int64_t bytes, UnitStep step, int64_t largest) {
    size_t unit = 0;
    while (unit + 1 < kUnits.size() && kUnits[unit + 1].size <= largest) {
        int64_t next = kUnits[unit + 1].size;
        if (step == UnitStep::atUnit ? bytes < next : bytes <= next) break;
        ++unit;
    }
    // 1048575 bytes at step atUnit are below 1M, so they stay in k and round to "1024k".
    int64_t shown = unit == 0 ? bytes : scaled(bytes, kUnits[unit].size);
    return std::to_string(shown) + std::string(kUnits[unit].suffix);
}

std::string cutText(std::string text) {
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

}  // namespace numbers
