// What the platform's own sources share with each other; nothing outside
// platform/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Volume;
}

namespace platform::internal {

// Machine.cpp, the one place that knows the kinds of drive: the host folder
// hostPath as a drive of its own, for a look at folders that no drive maps.
// root, when given, gets its absolute host path without symbolic links.
// nullptr, with problem set to one line, when it is no folder.
std::unique_ptr<Volume> openFolderVolume(const std::string& hostPath, std::string& problem,
                                         std::string* root = nullptr);

// The pending I/O result (Files.cpp). Console failures are recorded here too.
void setIoResult(int dosError);

// Console.cpp: start puts the terminal in raw mode when stdin/stdout are one
// and installs the restore hooks and the SIGINT handler; reset goes back to
// stdin/stdout with no capture and restores the terminal.
void startConsole();
void resetConsole();
// Writes text (code page 437) to the console at once, pending I/O result or
// not: the runtime error report and "^C" must get out.
void writeConsoleReport(std::string_view text);

void resetClock();                // Clock.cpp: the host clock again
void resetProgramSize();          // Self.cpp: the real program file again
void setHeapSize(int64_t bytes);  // Heap.cpp: 0 is the ample default
void resetFiles();                // Files.cpp: drives, search record, result, faults

// WorkBudget.cpp: the counts behind seams::limitWork, charged by the
// directory search and the console.
void chargeListing();
void chargeOutput(size_t bytes);
void resetWorkDone();

// InstalledData.cpp: opens the folder of the installed files (nullopt: the
// one beside the program; an empty text: none), and forgets it.
void mountInstalledData(const std::optional<std::string>& folder);
void resetInstalledData();

}  // namespace platform::internal
