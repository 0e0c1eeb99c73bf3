// What add, remove and undo share: the folders they maintain, the check that
// a name is one plain 8.3 file name, and the copy through the CopyBuffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "inspect/FolderCatalogue.h"
#include "platform/Files.h"

namespace folders {

// True when add, remove, undo and the action log act on the files of the
// folder keyword names.
bool isMaintainedFolder(std::string_view keyword);

// What remove does with keyword; a keyword outside the catalogue is refused.
inspect::FolderUse removeUseOf(std::string_view keyword);

// True when name is a single valid 8.3 file name: no drive, no directory, not
// "." or "..", a base of 1 to 8 and an optional extension of 1 to 3 of the
// characters DOS allows in names.
bool isSingleFileName(std::string_view name);

// The one-line refusal for a name that isSingleFileName rejects.
void refuseBadName(std::string_view name);

// Result of copyFile: bytes moved, and the DOS error of the first failing
// read or write (0 when the copy ran to the end of the input).
struct CopyOutcome {
    int64_t copied = 0;
    int error = 0;
};

// Copies from to to in copy steps through the CopyBuffer until
// a read delivers nothing. A short write counts as a disk write failure. The
// pending I/O result is taken, so the caller decides what a failure means.
CopyOutcome copyFile(platform::ByteFile& from, platform::ByteFile& to);

// Erases path when it exists, keeping the caller's own error: used to take
// back a half-made file after a failure.
void eraseQuietly(std::string_view path);

}  // namespace folders
