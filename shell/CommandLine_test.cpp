/*
 * Tests the splitting, lower-casing and remembering of a command line through the global
 * state::gShell. Each case resets that state first, because the functions take no arguments and
 * would otherwise see what an earlier case left. The results are then read back from the words,
 * the line or the history slots.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

#include <array>

#include "common/State.h"

namespace {

using Words = std::array<std::string, 6>;

// Words count from 1 in the state but from 0 in the array, so word 1 lands in w[0].
Words wordsNow() {
    Words w;
    for (int i = 1; i <= 6; ++i) w[i - 1] = state::word(i);
    return w;
}

TEST(SplitCommandLine, SlashesSeparateUpToSixWordsAndBlanksAreCharacters) {
    struct Case {
        std::string line;
        Words words;
    } cases[] = {
        {"dir/media", {"dir", "media", "", "", "", ""}},
        {"add/c:\\sounds\\ding.wav/ding.wav/media",
         {"add", "c:\\sounds\\ding.wav", "ding.wav", "media", "", ""}},
        {"a/b/c/d/e/f/g", {"a", "b", "c", "d", "e", "f"}},
        {"a/b/c/d/e/f/", {"a", "b", "c", "d", "e", "f"}},
        {"/dir", {"", "dir", "", "", "", ""}},
        {"dir /media ", {"dir ", "media ", "", "", "", ""}},
        {"undo//22", {"undo", "", "22", "", "", ""}},
        {"ver/", {"ver", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        state::resetState();
        // The split appends characters to words, so text left in word 4 would show up in the
        // result if the words were not cleared first.
        state::word(4) = "left over";
        state::gShell.commandLine.line = c.line;
        shell::splitCommandLine();
        EXPECT_EQ(wordsNow(), c.words) << c.line;
    }
}

TEST(SplitCommandLine, AnEmptyLineOrASlashAloneKeepsTheLastWords) {
    for (const std::string line : {"", "/"}) {
        state::resetState();
        state::gShell.commandLine.line = "dir/media";
        shell::splitCommandLine();
        state::word(1) = "dir";
        state::gShell.commandLine.line = line;
        shell::splitCommandLine();
        // The extra parentheses keep the macro from taking the commas inside the braces as
        // argument separators.
        EXPECT_EQ(wordsNow(), (Words{"dir", "media", "", "", "", ""})) << "\"" << line << "\"";
    }
}

TEST(LowerCaseLine, OnlyAToZChange) {
    state::resetState();
    // '@' and '[' are the neighbours of 'A' and 'Z', so a range wrong by one would change them.
    state::gShell.commandLine.line = "DIR/Media \x90\x8E[]@Z{";
    shell::lowerCaseLine();
    EXPECT_EQ(state::gShell.commandLine.line, "dir/media \x90\x8E[]@z{");
}

TEST(RememberLine, FillsTheLowestFreeSlotAndDropsTheLineWhenAllAreUsed) {
    state::resetState();
    auto& slots = state::gShell.history.slots;
    slots[1] = "one";
    slots[3] = "three";
    state::gShell.commandLine.line = "new";
    shell::rememberLine();
    EXPECT_EQ(slots[2], "") << "keepInHistory was clear";
    state::gShell.keepInHistory = true;
    shell::rememberLine();
    EXPECT_EQ(slots[2], "new");
    // Slots 1 to 3 are now full, so the same line goes to slot 4.
    shell::rememberLine();
    EXPECT_EQ(slots[4], "new") << "a line already there is stored again";
    for (int k = 1; k <= 16; ++k) slots[k] = "s" + std::to_string(k);
    state::gShell.commandLine.line = "seventeenth";
    shell::rememberLine();
    for (int k = 1; k <= 16; ++k) EXPECT_EQ(slots[k], "s" + std::to_string(k));
}

}  // namespace
