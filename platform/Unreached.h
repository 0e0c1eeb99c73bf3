// For the note a run leaves when its search found no installation: looks
// for one where the search cannot go, on the drives that stay mounted after
// the run.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/files/Files.h"

namespace platform {

using EntryTest = std::function<bool(const SearchEntry&)>;

// The folder above a host folder's root (absolute host paths) when that
// folder holds an entry that marks admits; empty otherwise, and for "/".
std::string parentFolderHolding(const std::string& hostFolder, const EntryTest& marks);

// The start-up search's word on its walk of a drive, so that the look
// beyond its reach need not walk the drive again. A walk of drive letter
// begins (dropping what an earlier one noted); below each folder it lists
// it notes each folder it queues, in order, and each folder it will not
// list (parentPath, a DOS path ending in a backslash, and the folder's
// name): one it refused, and one it queued (noted just after it) whose
// listing pattern would be longer than kMaxDosPath; it notes that it is
// done with each folder it took from its queue; and it ends, having
// listed every other folder it met. Notes of a walk that has not ended
// are never used.
void searchWalkBegins(char letter);
void noteFolderQueued(char letter);
void noteFolderNotListed(char letter, std::string_view parentPath, std::string_view name,
                         bool queued);
void noteFolderDone(char letter);
void searchWalkEnds(char letter);

// The DOS path (ending in a backslash) of the first folder of drive letter,
// in the order of a breadth-first walk that enters what enters admits,
// that holds an entry marks admits but lies beyond what a search reaches:
// its listing pattern, the path and "*.*", is longer than kMaxDosPath.
// After a search's walk of the drive ended, only the folders it noted and
// those below them are walked, in the order of a walk of the whole drive. Empty when there is none,
// the drive is not mapped, or the walk has listed kMaxUnreachedFolders folders without finding one.
// reads is what enters and marks read of a file entry (folders are always read whole).
constexpr size_t kMaxUnreachedFolders = 100000;
std::string folderBeyondReach(char letter, const EntryTest& enters, const EntryTest& marks,
                              SearchReads reads = SearchReads::everything);

// Forgets every search's notes (resetMachine).
void resetUnreachedNotes();

}  // namespace platform
