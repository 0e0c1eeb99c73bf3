/*
 * Checks the code page 437 mapping in both directions: fixed samples, a round trip of the high
 * half, and a comparison with the host's iconv, which is skipped where that tool cannot do the
 * conversion.
 */
#include "platform/names/CodePage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

using namespace platform::names;

TEST(Cp437, LineDrawingAndLettersMapToTheirUnicodeForms) {
    EXPECT_EQ(toUtf8("\xCD\xC4"), "\u2550\u2500");
    EXPECT_EQ(toUtf8("\x80\x81\x9B\xE1\xFF"), "\u00C7\u00FC\u00A2\u00DF\u00A0");
    EXPECT_EQ(toUtf8("plain text 123"), "plain text 123");
}

TEST(Cp437, ControlBytesOfTheConsolePassButEscapeCannotReachTheTerminal) {
    EXPECT_EQ(toUtf8("a\r\nb\bc\td\a"), "a\r\nb\bc\td\a");
    EXPECT_EQ(toUtf8("\x1b[2J"), "\u2190[2J");
    // The length is given because the text starts with a zero byte, which would end a plain C
    // string at once.
    EXPECT_EQ(toUtf8(std::string("\x00\x01\x7F", 3)), " \u263A\u2302");
}

TEST(Cp437, EveryHighByteHasItsOwnCharacterAndComesBackFromIt) {
    std::set<char32_t> seen;
    for (int byte = 0x80; byte < 0x100; ++byte) {
        char32_t ch = toUnicode(static_cast<uint8_t>(byte));
        EXPECT_TRUE(seen.insert(ch).second) << "byte " << byte << " repeats a character";
        // An empty result compares unequal to byte, so a character with no way back fails here
        // too.
        EXPECT_EQ(fromUnicode(ch), byte) << "byte " << byte;
    }
}

// The high half as iconv's own table of the code page has it.
TEST(Cp437, HighBytesMatchTheTableOfIconv) {
    std::string command = "printf '";
    for (int byte = 0x80; byte < 0x100; ++byte) {
        char octal[8];
        // Three octal digits for the shell's printf: 0x80 becomes \200.
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        command += octal;
    }
    command += "' | iconv -f CP437 -t UTF-32LE 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[1024];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    // The status is that of iconv, the last command of the pipe. A full answer is 128 characters
    // of 4 bytes, 512 in all.
    if (pclose(pipe) != 0 || out.size() != 128 * 4) GTEST_SKIP() << "iconv without CP437";
    for (int byte = 0x80; byte < 0x100; ++byte) {
        const auto* p = reinterpret_cast<const unsigned char*>(out.data()) + (byte - 0x80) * 4;
        // Puts the little-endian bytes together; the top one is widened first so that its shift
        // cannot reach the sign bit of an int.
        char32_t peer = p[0] | p[1] << 8 | p[2] << 16 | static_cast<char32_t>(p[3]) << 24;
        EXPECT_EQ(static_cast<uint32_t>(toUnicode(static_cast<uint8_t>(byte))),
                  static_cast<uint32_t>(peer))
            << "byte " << byte;
    }
}

TEST(Cp437, CharactersOutsideTheCodePageHaveNoByte) {
    EXPECT_EQ(fromUnicode(U'\u20AC'), std::nullopt);  // euro sign
    EXPECT_EQ(fromUnicode(U'\u4E2D'), std::nullopt);
    // One way only: toUnicode gives this glyph for byte 1, but fromUnicode does not lead back.
    EXPECT_EQ(fromUnicode(U'\u263A'), std::nullopt);  // glyph of a control byte
    EXPECT_EQ(fromUnicode(U'a'), 'a');
}

}  // namespace
