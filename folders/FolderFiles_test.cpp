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

// DOS cuts a longer base or extension to 8.3 and keeps the case typed; a
// name it would refuse for anything but its length stays refused.
TEST(FolderFileName, CutsLongPartsAndRefusesWhatDosRefuses) {
    const std::pair<const char*, const char*> cases[] = {
        {"toolongname.wav", "toolongn.wav"},
        {"longname.wave", "longname.wav"},
        {"LongerName.Wave", "LongerNa.Wav"},
        {"toolongname", "toolongn"},
        {"ding.wav", "ding.wav"},
        {"\x82t\xe9\x82t\xe9\x82t\xe9.wav", "\x82t\xe9\x82t\xe9\x82t.wav"},
        {"a.b.wave", ""},
        {"toolongname.", ""},
        {".toolongname", ""},
        {"toolong name.wav", ""},
        {"abcdefghi\\x.wav", ""},  // never cut into a name inside the folder
        {"c:\\windows\\win.com", ""},
        {"..\\toolongname.wav", ""},
        {"toolongname.w?v", ""},
        {"", ""},
    };
    for (const auto& [typed, reached] : cases) {
        EXPECT_EQ(folders::folderFileName(typed), reached) << typed;
    }
}

}  // namespace
