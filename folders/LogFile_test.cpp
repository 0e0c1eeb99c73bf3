/*
 * Checks the in-memory byte conversion of the log in both directions, without touching a file.
 * Most tests store a plain text, strip the mark to look at the shifted body, and restore the
 * marked whole to compare it with the input. The remaining cases pin where a byte 26 ends the
 * copy.
 */
#include "folders/LogFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using folders::LogShiftDirection;
using folders::shiftLogBytes;

// The input must carry the mark: it is dropped by length alone, unchecked.
std::string storedBody(const std::string& stored) {
    return stored.substr(folders::kStoredLogMark.size());
}

TEST(LogShift, StoreShiftsEveryByteDownBehindTheMark) {
    std::string plain = "Add: media/\r\nding.wav\r\n";
    std::string stored = shiftLogBytes(plain, LogShiftDirection::store);
    ASSERT_TRUE(folders::isStoredLog(stored));
    std::string body = storedBody(stored);
    ASSERT_EQ(body.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        // The outer cast wraps the int difference modulo 256: 'A' is 0x41, and 0x41 - 0x9D gives
        // 0xA4.
        EXPECT_EQ(static_cast<uint8_t>(body[i]),
                  static_cast<uint8_t>(static_cast<uint8_t>(plain[i]) - folders::kLogShift));
    }
    // No line structure and none of the plain text is left in the stored form.
    EXPECT_EQ(stored.find("\r\n"), std::string::npos);
    EXPECT_EQ(stored.find("media"), std::string::npos);
    EXPECT_EQ(shiftLogBytes(stored, LogShiftDirection::restore), plain);
}

TEST(LogShift, EmptyInputBecomesOneShiftedEndMark) {
    std::string stored = shiftLogBytes("", LogShiftDirection::store);
    // 26 - 0x9D wraps to 0x7D; restoring adds 0x9D and gives 26 again, not an empty text.
    EXPECT_EQ(storedBody(stored), std::string(1, static_cast<char>(26 - folders::kLogShift)));
    EXPECT_EQ(shiftLogBytes(stored, LogShiftDirection::restore), "\x1a");
}

TEST(LogShift, ByteTwentySixCutsTheCopyExceptAsFirstByte) {
    // The literal is split because \x would take the hex digits c and d into the escape.
    EXPECT_EQ(storedBody(shiftLogBytes("ab\x1a"
                                       "cd",
                                       LogShiftDirection::store))
                  .size(),
              2u);
    // The first byte is copied before the loop tests for 26, so only the last one cuts.
    EXPECT_EQ(storedBody(shiftLogBytes("\x1a"
                                       "cd\x1a",
                                       LogShiftDirection::store))
                  .size(),
              3u);
    // Behind the mark a byte 26 is a shifted text byte and is restored; an
    // old stored log without the mark still ends at one.
    std::string body = "\x01\x02\x1a\x03";
    EXPECT_EQ(shiftLogBytes(std::string(folders::kStoredLogMark) + body, LogShiftDirection::restore)
                  .size(),
              4u);
    EXPECT_EQ(shiftLogBytes(body, LogShiftDirection::restore).size(), 2u);
}

// Every plain byte but 26 comes back, the one whose shift is 26 included.
TEST(LogShift, EveryPlainByteSurvivesStoreAndRestore) {
    std::string plain = "Add: media/\r\n";
    for (int b = 1; b < 256; ++b) {
        // A 26 here would end the stored copy and drop bytes 27 to 255.
        if (b != 26) plain += static_cast<char>(b);
    }
    std::string stored = shiftLogBytes(plain, LogShiftDirection::store);
    // Plain 0xB7 becomes 0x1A, so the restore below really meets a 26 behind the mark.
    EXPECT_NE(storedBody(stored).find('\x1a'), std::string::npos);
    EXPECT_EQ(shiftLogBytes(stored, LogShiftDirection::restore), plain);
}

TEST(LogShift, PlainTextIsNeverTakenForTheStoredForm) {
    for (const char* plain : {"Add: media/\r\nx.wav\r\n", "\x1a", "", "\r\n", "No record\r\n"}) {
        EXPECT_FALSE(folders::isStoredLog(plain)) << plain;
        EXPECT_TRUE(folders::isStoredLog(shiftLogBytes(plain, LogShiftDirection::store)));
    }
}

}  // namespace
