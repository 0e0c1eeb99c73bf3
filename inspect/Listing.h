// The dir command: start-up files and managed folders, with entry notes.
#pragma once

#include <cstdint>
#include <string>

#include "inspect/FolderCatalogue.h"

namespace inspect {

// dir: chooses by the first argument of the command line.
void runDir();

// Lists the non-empty lines of config.sys and autoexec.bat, numbered.
void listStartupFiles();

// Lists the entries of a folder with their notes, pausing every 25 entries.
void listFolder(const ManagedFolder& row);

// The text after " Size" for a folder total.
std::string folderTotalText(int64_t total);

// Prints the closing " Size" line of a listing.
void formatFolderTotal(int64_t total);

}  // namespace inspect
