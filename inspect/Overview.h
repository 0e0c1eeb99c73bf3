// The system overview of start-up and refresh.
#pragma once

#include <cstdint>
#include <string>

#include "inspect/FolderCatalogue.h"

namespace inspect {

// Prints the config.sys line count, one line per managed folder and the junk count.
void printSystemOverview();

// The start-up's report: the system size, then the overview, which counts
// the folders the size walk listed from that walk's listings.
void printSizeAndOverview();

// The overview line of a folder with count entries of total bytes.
std::string folderOverviewLine(const ManagedFolder& row, int64_t count, int64_t total);

}  // namespace inspect
