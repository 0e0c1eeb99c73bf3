// The number helpers every subsystem shares: the number reading of undo and
// heap, rounding halves to even, and sizes scaled by powers of 1024.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace numbers {

// Leading blanks, an optional sign, then decimal digits or "$" and hex
// digits, nothing after; the value must fit in a signed 32-bit number.
std::optional<int32_t> readNumber(std::string_view text);

// Rounds to the nearest whole number, an exact half to the even neighbour.
int64_t roundHalfEven(double value);

// value / divisor rounded half to even, for the 1024-power scalings.
int64_t scaled(int64_t value, int64_t divisor);

constexpr int64_t kKilo = 1024;
constexpr int64_t kMega = kKilo * 1024;
constexpr int64_t kGiga = kMega * 1024;

// Where a size moves up to the next unit: at the unit itself (1024 bytes show
// as 1k), or only past it (1024 bytes show as 1024bytes, 1025 as 1k).
enum class UnitStep { atUnit, pastUnit };

// bytes in the largest of bytes, k, M and G (no larger than largest) that it
// reaches, scaled and rounded: "900bytes", "2k", "3G". A negative size stays
// in bytes.
std::string sizeText(int64_t bytes, UnitStep step, int64_t largest = kGiga);

// Texts are at most 255 characters; a longer result is cut.
constexpr size_t kMaxText = 255;
std::string cutText(std::string text);

}  // namespace numbers
