// The files installed beside the program (its help text): a host folder of
// their own, found from where the running executable lies, so that a tree
// installed under any prefix, or moved as a whole, still finds them. The
// shell reaches them only by name, never by a host path.
#pragma once

#include <string>
#include <string_view>

#include "platform/Files.h"

namespace platform {

// The host folder the installed files are looked for in: the executable's
// own folder joined with the relative path the build was configured with
// (bin/../share/torvenil for a usual prefix). Empty when the executable's
// path cannot be read.
std::string installedDataFolderOfProgram();

// True when name is a file in the installed folder of this run.
bool installedFileExists(std::string_view name);

// Opens name from the installed folder for reading as a DOS text file: an
// open step like openTextRead, failing with DOS error 2 when it is not there.
void openInstalledTextRead(TextFile& f, std::string_view name);

}  // namespace platform
