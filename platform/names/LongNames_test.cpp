/*
 * Tests the name conversions, the rules for a valid long name and the comparison without case,
 * including the places where each changes its answer: sequence lengths, the 255-unit limit and
 * letters outside the regular pairs.
 */
#include "platform/names/LongNames.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::names;

TEST(LongNames, Utf8AndUtf16CarryTheSameName) {
    for (std::string text : {"The Microsoft Sound.wav", "Süñd Ünïcödé.wav", "Звук Ω€ ł.wav",
                             "emoji \xF0\x9F\x8E\xB5.wav", ""}) {
        std::u16string units;
        ASSERT_TRUE(toUtf16(text, units)) << text;
        EXPECT_EQ(toUtf8(units), text);
    }
    std::u16string units;
    ASSERT_TRUE(toUtf16("\xF0\x9F\x8E\xB5", units));
    EXPECT_EQ(units, (std::u16string{0xD83C, 0xDFB5}));  // one surrogate pair
    // The expected text is in two literals because a hex escape would take the following a as
    // another digit.
    EXPECT_EQ(toUtf8(std::u16string{0xD83C, u'a'}),
              "\xEF\xBF\xBD"
              "a");
}

TEST(LongNames, TextThatIsNotUtf8IsRefused) {
    // In order: a cut sequence, a stray continuation byte, an overlong slash, the surrogate
    // U+D800, a value of 0x110000, a byte that starts nothing, and a three-byte character missing
    // its last byte.
    for (std::string text :
         {"\xC3", "a\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "ab\xE2\x82"}) {
        std::u16string units;
        EXPECT_FALSE(toUtf16(text, units)) << text.size();
    }
}

TEST(LongNames, ValidNamesAreThoseWindowsKeeps) {
    EXPECT_TRUE(isValidLongName(u"The Microsoft Sound.wav"));
    EXPECT_TRUE(isValidLongName(std::u16string(255, u'x')));
    for (std::u16string bad :
         {std::u16string(), std::u16string(256, u'x'), std::u16string(u"."), std::u16string(u".."),
          std::u16string(u"a:b"), std::u16string(u"a*b"), std::u16string(u"trailing."),
          std::u16string(u"trailing "), std::u16string(u"tab\there")}) {
        EXPECT_FALSE(isValidLongName(bad)) << bad.size();
    }
}

// The division and multiplication signs lie 32 apart like a letter and its capital, yet must stay
// different.
TEST(LongNames, NamesCompareWithoutCase) {
    const struct {
        std::u16string a, b;
        bool same;
    } cases[] = {
        {u"Tada.wav", u"TADA.WAV", true}, {u"süñd", u"SÜÑD", true},     {u"ÿ", u"Ÿ", true},
        {u"łódź", u"ŁÓDŹ", true},         {u"звук ω", u"ЗВУК Ω", true}, {u"ёж", u"ЁЖ", true},
        {u"tada.wav", u"tada.wa", false}, {u"a", u"b", false},          {u"÷", u"×", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sameName(c.a, c.b), c.same) << toUtf8(c.a);
}

}  // namespace
