// The files installed beside the program (its help text): a host folder of
// their own, the executable's folder joined with the relative path the build
// was configured with (bin/../share/torvenil for a usual prefix), so that a
// tree installed under any prefix, or moved as a whole, still finds them.
// The shell reaches them only by name, never by a host path.
#pragma once

#include <string_view>

#include "platform/files/Files.h"

namespace platform::files {

// True when name is a file in the installed folder of this run.
bool installedFileExists(std::string_view name);

// Opens name from the installed folder for reading as a DOS text file: an
// open step like openTextRead, failing as one does (error 2 when the file is
// not there, 3 when no installed folder was found).
void openInstalledTextRead(TextFile& f, std::string_view name);

}  // namespace platform::files
