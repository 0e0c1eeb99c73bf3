// What the console gives the platform's own sources: its start and reset
// and the report that must get out. Nothing outside platform/ includes this.
#pragma once

#include <string_view>

namespace platform::internal {

// Console.cpp: start puts the terminal in raw mode when stdin/stdout are one
// and installs the restore hooks and the SIGINT handler; reset goes back to
// stdin/stdout with no capture and restores the terminal.
void startConsole();
void resetConsole();
// Writes text (code page 437) to the console at once, pending I/O result or
// not: the runtime error report and "^C" must get out.
void writeConsoleReport(std::string_view text);

}  // namespace platform::internal
