/*
 * Feeds texts to the word scanner one character at a time and checks after which characters a word
 * counts as read. The table test goes through readPositions, which asks justRead after every
 * scanChar, the order in which the scanner is meant to be used. The last two tests work on a run
 * directly, to show clearing and the length limit.
 */
#include "desktop/WordScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desktop {
namespace {

// Positions (0-based) of the characters after which word counts as read.
std::vector<size_t> readPositions(const std::string& text, const std::string& word) {
    WordRun run;
    std::vector<size_t> positions;
    for (size_t i = 0; i < text.size(); ++i) {
        scanChar(run, text[i]);
        // Asked after each character, because a later letter makes the run longer than the word
        // and the match is gone.
        if (justRead(run, word)) positions.push_back(i);
    }
    return positions;
}

struct ScanCase {
    const char* what;
    std::string text;
    std::string word;
    std::vector<size_t> positions;
};

TEST(WordScanner, RecognisesWordsByTheLetterRunThatEndsAtEachCharacter) {
    // Positions count from 0: in [Desktop] the bracket is 0 and the p is 7. In patternpattern the
    // run has grown to 14 letters at the second end, so only 6 counts. The byte 0x8E stands in a
    // literal of its own because a hex escape would otherwise take in the d and e that follow.
    const std::vector<ScanCase> cases = {
        {"a header", "[Desktop]", "desktop", {7}},
        {"capitals", "DESKTOP", "desktop", {6}},
        {"counted at the last letter with more letters after", "[Desktops]", "desktop", {7}},
        {"never inside a run that began earlier", "[MyDesktop]", "desktop", {}},
        {"a blank splits the word", "desk top", "desktop", {}},
        {"a digit splits the word", "Wall1paper=x", "wallpaper", {}},
        {"a digit starts a new run", "1Pattern", "pattern", {7}},
        {"bytes from 0x80 up are not letters",
         "\x8E"
         "desktop",
         "desktop",
         {7}},
        {"a high byte inside splits the word", "Desk\x84top", "desktop", {}},
        {"a line end starts a new run", "x=MyPattern\r\nPattern=1", "pattern", {19}},
        {"a run that repeats the word does not count twice", "patternpattern", "pattern", {6}},
        {"every separate occurrence counts", "Wallpaper=wallpaper.bmp", "wallpaper", {8, 18}},
        {"the key keeps counting in the middle of a longer key",
         "WallpaperStyle=2",
         "wallpaper",
         {8}},
        {"a key that begins with another word", "TileWallpaper=1", "wallpaper", {}},
        {"brackets and equals signs are not letters", "=pattern]", "pattern", {7}},
    };
    for (const ScanCase& c : cases) {
        EXPECT_EQ(readPositions(c.text, c.word), c.positions) << c.what;
    }
}

TEST(WordScanner, ClearingTheRunStartsAFreshWord) {
    WordRun run;
    for (char c : std::string("My")) scanChar(run, c);
    clearRun(run);
    bool read = false;
    for (char c : std::string("Desktop")) {
        scanChar(run, c);
        // Overwritten at each letter, so what remains is the answer at the final p.
        read = justRead(run, "desktop");
    }
    EXPECT_TRUE(read);
}

TEST(WordScanner, AVeryLongRunIsCutAndNeverMatches) {
    WordRun run;
    for (int i = 0; i < 300; ++i) scanChar(run, 'a');
    EXPECT_EQ(run.letters.size(), 255u);
    // The run is full with 255 times a when desktop arrives, so its letters are dropped and the
    // run never equals the word.
    EXPECT_EQ(readPositions(std::string(300, 'a') + "desktop", "desktop"), std::vector<size_t>{});
}

}  // namespace
}  // namespace desktop
