/*
 * Feeds isSingleFileName lists of names that it must accept or refuse, at and just beyond the 8.3
 * limits.
 */
#include "folders/FolderFiles.h"

#include <gtest/gtest.h>

namespace {

// "12345678.123" fills both parts completely. The "\x90" literal is split because a hex escape
// would otherwise take in the following C as another digit.
TEST(SingleFileName, AcceptsPlainEightDotThreeNames) {
    for (const char* name : {"ding.wav", "a", "readme", "x.lnk", "12345678.123", "a-b_c~1.$$$",
                             "lnk", "{x}.(1)", "MIXED.TXT",
                             // code page 437 letters beyond ASCII: \x82 e acute, \x90 its
                             // capital, \x81 u diaeresis
                             "\x82t\xe9.wav",
                             "\x90"
                             "COLE.WAV",
                             "\x81x.wav"}) {
        EXPECT_TRUE(folders::isSingleFileName(name)) << name;
    }
}

// "123456789.wav" has nine base characters and "a.wave" four in its extension, each one too many.
TEST(SingleFileName, RefusesPathsDotsAndBadNames) {
    for (const char* name :
         {"",         ".",       "..",       "..\\x.wav",     "c:x.wav", "c:\\x.wav",
          "a\\b.wav", "a/b.wav", "\\x",      "123456789.wav", "a.wave",  "a.b.c",
          ".wav",     "a.",      "a b.wav",  "*.*",           "a?.wav",  "a+b.wav",
          "a,b",      "a;b",     "a=b",      "a[1]",          "a|b",     "a<b",
          "a\"b",     "tab\t",   "a\x7f.wav"}) {
        EXPECT_FALSE(folders::isSingleFileName(name)) << name;
    }
}

}  // namespace
