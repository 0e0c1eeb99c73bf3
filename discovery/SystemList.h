// The search for Windows installations and the system list torvenil.os.
#pragma once

namespace discovery {

// Start-up: verifies torvenil.os, searches the drives when needed, ends the
// program with " Windows not found!" or prints " Windows found" and its rule.
void runStartupCheck();
// Rewrites torvenil.os from a search of the drives; leaves its last message
// on the console line.
void scanForInstallations();
// rescan/scan: the search, then a carriage return and a line end.
void runRescan();

}  // namespace discovery
