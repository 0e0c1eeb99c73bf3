// For the note a run leaves when its search found no installation: looks
// for one where the search cannot go, on the drives that stay mounted after
// the run.
#pragma once

#include <functional>
#include <string>

#include "platform/files/Files.h"

namespace platform {

using EntryTest = std::function<bool(const SearchEntry&)>;

// The folder above a host folder's root (absolute host paths) when that
// folder holds an entry that marks admits; empty otherwise, and for "/".
std::string parentFolderHolding(const std::string& hostFolder, const EntryTest& marks);

// The DOS path (ending in a backslash) of the first folder of drive letter,
// in the order of a breadth-first walk that enters what enters admits,
// that holds an entry marks admits but lies beyond what a search reaches:
// its listing pattern, the path and "*.*", is longer than kMaxDosPath.
// Empty when there is none, the drive is not mapped, or the walk has
// listed kMaxUnreachedFolders folders without finding one. reads is what
// enters and marks read of a file entry (folders are always read whole).
constexpr size_t kMaxUnreachedFolders = 100000;
std::string folderBeyondReach(char letter, const EntryTest& enters, const EntryTest& marks,
                              SearchReads reads = SearchReads::everything);

}  // namespace platform
