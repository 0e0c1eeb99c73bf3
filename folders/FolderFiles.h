// What add, remove and undo share: the folders they maintain, the check that
// a name is one plain 8.3 file name, and the copy through the CopyBuffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "inspect/FolderCatalogue.h"
#include "platform/base/Clock.h"
#include "platform/files/Files.h"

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

// The file name a typed one reaches in a folder, as DOS cuts it (a longer
// base or extension cut to 8.3, the case kept); empty when even the cut name
// is no single file name. Add, remove, undo and analyze all go through it.
std::string folderFileName(std::string_view typed);

// The one-line refusal for a name that isSingleFileName rejects.
void refuseBadName(std::string_view name);

// Which file of a copy is closed first once its bytes are through.
enum class CloseFirst : uint8_t { source, destination };

// One file copied whole through the CopyBuffer, and what is cleaned up
// when a step fails.
struct WholeCopy {
    std::string_view source;
    // Creates the destination in to and returns the path of the file it
    // made (empty: none), which a failure from then on erases again.
    std::function<std::string(platform::files::ByteFile& to)> make;
    CloseFirst closeFirst = CloseFirst::destination;
    // The file made is forced onto the disk once both files are closed,
    // before the source is erased: the copy that is to stay is whole on
    // the disk before the other may go.
    bool syncMade = false;
    // The source is erased once the copy is whole and both files are
    // closed; a failure to erase it fails the copy.
    bool eraseSource = false;
    // When given, set when the erase failed and yet the source is gone (a
    // disk write after its entry went failed): the file made is then the
    // only copy, and it stays.
    bool* sourceGone = nullptr;
    // When given, the times just before and just after the bytes moved.
    platform::DosTime* started = nullptr;
    platform::DosTime* ended = nullptr;
};

// Opens the source, makes the destination, copies in copy steps until a
// read delivers nothing, and closes both. Returns 0 when the copy is whole,
// else the DOS error of the first step that failed (a short write is a disk
// write failure); the file made is then erased again, unless the source
// went all the same (sourceGone). Every pending I/O
// result is taken, so the caller decides what a failure means.
int copyWhole(const WholeCopy& copy);

// Erases path when it exists, keeping the caller's own error: used to take
// back a half-made file after a failure.
void eraseQuietly(std::string_view path);

}  // namespace folders
