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
// whole new text stays in ___wash and a line says so. A wash that finds a
// ___wash left behind copies it over WIN.INI when that cannot lose a byte
// (WIN.INI is a beginning of it, or it is WIN.INI's own new text) and says
// so; any other ___wash stays, WIN.INI is not changed and two lines say why.
void washDesktop();

}  // namespace desktop
