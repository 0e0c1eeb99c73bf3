// The command line: prompt and input, history recall, splitting into the six
// words, and the CommandHistory with its file torvenil.his. All of it works
// on state::gShell.
#pragma once

namespace shell {

// Top of each prompt pass: the previous line goes into the lowest free
// history slot when keepInHistory is set (dropped when all 16 are in use).
void rememberLine();

// Prints "]", reads a line with echo, lower-cases it, offers the recall for
// an empty line, then splits it. False at the end of input (nothing split).
bool readCommandLine();

// A to Z of the line become a to z; nothing else changes.
void lowerCaseLine();

// The " Repeat command: " line: Up/Down (or the codes 72/80) move through
// slots 1 to 16, Enter takes the slot's text as the line.
void recallFromHistory();

// Splits the line at "/" into words 1 to 6; a line that is empty or exactly
// "/" leaves the words as the last split made them.
void splitCommandLine();

// Empties all slots, then fills slots 1 to 15 from torvenil.his if it
// exists; every file step is checked.
void loadCommandHistory();

// Writes slots 1 to 15 to torvenil.his as 15 CR LF lines; every file step
// is checked.
void saveCommandHistory();

}  // namespace shell
