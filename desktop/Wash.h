// wash: resets the desktop wallpaper and pattern in WIN.INI.
#pragma once

#include <string>

namespace desktop {

// The full path of the WIN.INI of the first directory below SelectedSystemDir,
// in breadth-first order, that holds one; empty when there is none. A heap
// too small for a queue node ends the program with "Allocation error".
std::string findWinIni();

// The wash command: every wallpaper and pattern line of WIN.INI gets the
// value (None), through the work file ___wash in the working directory.
// Silent when it succeeds; " Can't wash desktop" when there is no WIN.INI.
// WIN.INI is never lost: a failed file step ends the program with the I/O
// failure report, and when WIN.INI itself could not be written back, its
// whole new text stays in ___wash and a line says so.
void washDesktop();

}  // namespace desktop
