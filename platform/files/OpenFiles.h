// Opening, buffering and closing the layer's open-file records; shared by
// the text-file and byte-file services.
#pragma once

#include <memory>
#include <string_view>

#include "platform/files/FileSystem.h"

namespace platform::files {

// Runs one open or create step: opens path on its volume in mode and, when
// that works, returns the new record for use with a buffer of bufferSize.
// A failure is recorded as the pending result and nullptr returned.
// madeFrom, for a create, is the identity the new file is made from.
struct MadeFrom {
    const FileIdentity* identity;
    Takes takes;
    std::string madeName;  // the 8.3 name the new entry got
};
std::shared_ptr<OpenFile> openStep(std::string_view path, OpenMode mode, OpenFile::Use use,
                                   size_t bufferSize, MadeFrom* madeFrom = nullptr);
// openStep on parts of a volume the caller found itself (nullptr: error 3).
std::shared_ptr<OpenFile> openStepOn(Volume* volume, const PathParts& parts, OpenMode mode,
                                     OpenFile::Use use, size_t bufferSize);

// Closes a record that is opened again before it was closed, as DOS does:
// what waits is written out first. Not a step of its own; a failure is
// recorded.
void closeBeforeReopen(std::shared_ptr<OpenFile>& f);

// Fills a reading record's buffer from its file (no step of its own).
// Returns the DOS error of a failed read, which also becomes the record's
// failure.
int fillBuffer(OpenFile& f);

// Refills a reading record's buffer (one read step). False at the end of
// the file or after a failure (then recorded).
bool refill(OpenFile& f);

// Writes out the bytes waiting in a writing record; countsAsStep makes it a
// write step of its own (text files). False after a failure (recorded).
bool flushOut(OpenFile& f, bool countsAsStep);

// Runs one close step: writes out what waits (a write step first when
// flushIsStep), closes the host file and releases the record.
void closeStep(std::shared_ptr<OpenFile>& f, bool flushIsStep);

}  // namespace platform::files
