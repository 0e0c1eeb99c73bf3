// The search for Windows installations and the system list torvenil.os.
#pragma once

#include <string>
#include <string_view>

namespace discovery {

// Start-up: verifies torvenil.os, searches the drives when needed, ends the
// program with " Windows not found!" or prints " Windows found" and its rule.
void runStartupCheck();
// Reads torvenil.os and sets installationCount and needsRescan.
void verifySystemList();
// True when a folder holding an entry of this 8.3 name is an installation.
bool isInstallationMarker(std::string_view name);
// True when the directory line (it ends in a backslash) holds a marker file.
bool namesInstallation(const std::string& line);
// Rewrites torvenil.os from a search of the drives; leaves its last message
// on the console line.
void scanForInstallations();
// rescan/scan: the search, then a carriage return and a line end.
void runRescan();

// The spinner text of a search state (0 to 3), 17 characters.
const char* spinnerText(int state);
// The first drive letter a search does not visit, from the first CD-ROM drive.
char scanEndDriveFor(char firstCdromDrive);

}  // namespace discovery
