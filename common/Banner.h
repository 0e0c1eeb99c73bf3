// The two texts of the shell that the subsystems print too: the banner (the
// chooser redraws it) and the help hint (commands that lack an argument end
// with it). A leaf: it needs nothing of the shell's machinery.
#pragma once

namespace common {

// The banner line and the double rule under it.
void printBanner();

// " For help read file torvenil.txt," and " or type readit to display this
// file", without the I/O check.
void printHelpHint();

}  // namespace common
