/*
 * Checks number reading, rounding, size texts and text cutting against fixed results. The larger
 * tests walk a table of cases and add the input to the failure message, so that a failing row can
 * be told from its neighbours. Many rounding and size cases sit right at the point where the
 * result changes, or one step beyond it.
 */
#include "common/Numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NumberCase {
    std::string text;
    std::optional<int32_t> value;
};

TEST(ReadNumber, AcceptsDecimalHexAndSignsOnly) {
    // The 32-bit limits stand next to the first values beyond them. The twenty nines would
    // overflow 64 bits if read to the end; the reader gives up at the tenth digit, where the value
    // passes 2147483648.
    const NumberCase cases[] = {
        {"22", 22},
        {"  7", 7},
        {"+15", 15},
        {"-3", -3},
        {"0", 0},
        {"$1F", 31},
        {"$ff", 255},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"12 ", std::nullopt},
        {"1x", std::nullopt},
        {"abc", std::nullopt},
        {"$g", std::nullopt},
        {"1.5", std::nullopt},
        {"+-1", std::nullopt},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(numbers::readNumber(c.text), c.value) << "text \"" << c.text << "\"";
    }
}

TEST(ScaledNumbers, ExactHalvesGoToTheEvenNeighbour) {
    EXPECT_EQ(numbers::roundHalfEven(0.5), 0);
    EXPECT_EQ(numbers::roundHalfEven(1.5), 2);
    EXPECT_EQ(numbers::roundHalfEven(2.5), 2);
    EXPECT_EQ(numbers::roundHalfEven(2.5000001), 3);
    EXPECT_EQ(numbers::roundHalfEven(3.49), 3);
    // 1536 / 1024 is 1.5 and goes up to 2, while 2560 / 1024 is 2.5 and goes down to 2; rounding
    // halves up would give 3 there.
    EXPECT_EQ(numbers::scaled(1536, numbers::kKilo), 2);
    EXPECT_EQ(numbers::scaled(2560, numbers::kKilo), 2);
    EXPECT_EQ(numbers::scaled(3584, numbers::kKilo), 4);
    EXPECT_EQ(numbers::scaled(1048577, numbers::kMega), 1);
    EXPECT_EQ(numbers::scaled(5 * numbers::kGiga + numbers::kGiga / 2, numbers::kGiga), 6);
}

TEST(SizeText, MovesUpAtOrPastEachUnitAndRoundsHalvesToEven) {
    struct Case {
        int64_t bytes;
        numbers::UnitStep step;
        const char* shown;
        // Only the last two rows set this: 1048577 bytes are past 1M, yet with kKilo as the limit
        // they show as 1024k.
        int64_t largest = numbers::kGiga;
    };
    using enum numbers::UnitStep;
    const Case cases[] = {
        {-5, atUnit, "-5bytes"},
        {-5, pastUnit, "-5bytes"},
        {1023, atUnit, "1023bytes"},
        {1024, atUnit, "1k"},
        {1024, pastUnit, "1024bytes"},
        {1025, pastUnit, "1k"},
        {2560, atUnit, "2k"},
        {3584, pastUnit, "4k"},
        {1048576, atUnit, "1M"},
        {1048576, pastUnit, "1024k"},
        {1073741824, atUnit, "1G"},
        {1073741824, pastUnit, "1024M"},
        {int64_t{7} << 40, atUnit, "7168G"},  // no unit above G
        {1073741825, pastUnit, "1024M", numbers::kMega},
        {1048577, atUnit, "1024k", numbers::kKilo},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numbers::sizeText(c.bytes, c.step, c.largest), c.shown)
            << c.bytes << (c.step == atUnit ? " at" : " past");
    }
}

TEST(CutText, KeepsAtMost255Characters) {
    EXPECT_EQ(numbers::cutText(std::string(300, 'a')).size(), 255u);
    EXPECT_EQ(numbers::cutText("short"), "short");
}

}  // namespace
