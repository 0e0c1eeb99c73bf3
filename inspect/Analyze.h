// The analyze command: config.sys lines and single folder entries.
#pragma once

#include <string_view>

#include "inspect/FolderCatalogue.h"

namespace inspect {

// analyze: checks its arguments, marks the line for the history and chooses.
void runAnalyze();

// Explains the DEVICE and DOS lines of config.sys, numbered as in the file.
void analyzeStartupLines();

// Measures the first entry of row matching name and advises on a wrong kind.
void analyzeFolderEntry(const ManagedFolder& row, std::string_view name);

}  // namespace inspect
