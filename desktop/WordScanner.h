// The wash's word scanner: WIN.INI is read as a stream of characters, and a
// key is recognised by the run of letters that ends at the character just
// read, not by parsing the INI structure.
#pragma once

#include <string>
#include <string_view>

namespace desktop {

// The letters read since the last character that was not a letter, lower-
// cased and kept to at most 255.
struct WordRun {
    std::string letters;
};

// Passes one character through the scanner: A to Z are added as a to z, a to
// z as they are, and every other byte (digits, blanks, line ends, 0x80 and
// up) empties the run.
void scanChar(WordRun& run, char c);

// True when word (not empty) has just been read: the run equals it. Checked
// after every character, a word counts at its last letter even when more
// letters follow, and never inside a run that began earlier.
bool justRead(const WordRun& run, std::string_view word);

// Empties the run, as after a non-letter.
void clearRun(WordRun& run);

}  // namespace desktop
