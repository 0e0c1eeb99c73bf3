// DOS path parsing: drive letter, absolute or relative, components with "."
// and ".." resolved. Pure text work; nothing here touches the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Volume.h"
#include "platform/files/Files.h"

namespace platform::files {

// Where a parsed path starts.
enum class PathBase {
    drive,             // "X:\..." or "X:..." : the root of drive X
    currentDriveRoot,  // "\...": the root of the current drive
    workingDirectory   // "a\b": the working directory
};

struct DosPath {
    PathBase base = PathBase::workingDirectory;
    char drive = 0;                  // upper-case letter for PathBase::drive
    PathParts parts;                 // components below the base; the last may be empty
    bool trailingSeparator = false;  // the text ended in a backslash
};

// Splits path at backslashes (whatever its length: the file services
// refuse a path longer than kMaxDosPath before they parse it). Doubled
// separators count as one, "." is dropped and ".." goes up one level
// (staying at the base). A path ending in a backslash keeps an empty last
// component so that a search on it finds nothing, as on DOS.
DosPath parseDosPath(std::string_view path);

}  // namespace platform::files
