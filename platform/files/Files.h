// DOS file services: the directory search, text files, byte-record files,
// delete and rename, with the DOS I/O-result discipline.
//
// Every step that can fail records its DOS error number as the pending I/O
// result instead of returning it. A caller either tests it at once with
// ioCheck() (a failure ends the program with the runtime error report) or
// reads and clears it with takeIoResult() and turns it into its own message.
// While a result is pending, text-file reads report end of file and text
// writes do nothing; byte-file open/create, block read/write, close, delete
// and rename still run and replace the pending number when they fail.
//
// Paths are DOS paths (X:\DIR\NAME.EXT or relative to the working directory)
// of at most 79 characters. A longer path names nothing: a search finds no
// entry and every other service fails with error 3 (path not found).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Attributes.h"
#include "platform/base/DosErrors.h"
#include "platform/base/FileIdentity.h"
#include "platform/base/IoResult.h"
#include "platform/base/SearchRecords.h"
#include "platform/console/Program.h"

namespace platform::files {

constexpr char kCtrlZ = 26;

// The longest path the file services take. A longer one names nothing: it
// is never cut, since a cut path can name another file than the one meant.
constexpr size_t kMaxDosPath = 79;

// Starts a search for pattern (path with DOS wildcards in its last part) and
// mask. True when an entry was found; it is then in foundEntry(). A search
// that finds nothing leaves foundEntry() as the last successful one left it.
// Searches set no pending I/O result. A mask that leaves out the hidden,
// system or directory bit needs every file's attribute byte: such a search
// reads everything whatever reads says.
bool findFirst(std::string_view pattern, uint8_t mask, SearchReads reads = SearchReads::everything);
// The directory the last findFirst searched, when that search found an
// entry and its drive can tell what the directory is; nullopt otherwise.
std::optional<FolderIdentity> searchedFolder();
// Next entry of the search begun by the last findFirst.
bool findNext();
// The one shared result record of all searches.
const SearchEntry& foundEntry();
// Tells the file services that a search of the directory dosDir (ends in a
// backslash) is to come, so that host directories can be read ahead on
// worker threads. The searches deliver exactly what they would without it.
void announceDirectory(std::string_view dosDir, SearchReads reads = SearchReads::everything);
// Tells the file services that a walk begins: until endReadAhead they may
// keep the folders on its way open, trusting them as far as the walk trusts
// what it reads ahead.
void beginReadAhead();
// Drops everything announced or read ahead and stops the workers: a walk
// calls it when it ends, so nothing read ahead outlives it.
void endReadAhead();
// A file exists when a search for its exact name with mask 0x3F finds it.
bool fileExists(std::string_view path);
// fileExists for a file whose absence must not be taken for a failure: when
// the search could not read the directory for any reason but a missing
// directory (a read error, no handle or memory left), the failure becomes
// the pending I/O result, as a failed file step's does, and it returns false.
bool fileExistsChecked(std::string_view path);

struct OpenFile;  // the layer's own record of an open host or image file

// A DOS text file. Lines end in CR LF on writing; CR LF, LF and CR all end a
// line on reading; Ctrl-Z is the end of the text.
struct TextFile {
    std::shared_ptr<OpenFile> file;
};
void openTextRead(TextFile& f, std::string_view path);    // Reset
void createText(TextFile& f, std::string_view path);      // Rewrite
void openTextAppend(TextFile& f, std::string_view path);  // Append
// Reads up to the line end; keeps at most 255 characters, skips the rest of
// the line and the line end. At the end of the text it returns "".
std::string readTextLine(TextFile& f);
// Reads one character; at the end of the text it delivers Ctrl-Z without
// moving on.
char readTextChar(TextFile& f);
// True at the physical end or when the next character is Ctrl-Z.
bool textEof(TextFile& f);
void writeText(TextFile& f, std::string_view text);
void writeTextLine(TextFile& f, std::string_view text);
void closeText(TextFile& f);

// The bytes one copy step moves: the copies go in steps of this size, and
// a copy buffer holds at least one step.
constexpr size_t kCopyStep = 4;

// A file of one-byte records: a handle on the layer's open-file record,
// which copies of the handle share.
struct ByteFile {
    std::shared_ptr<OpenFile> file;
};

void openBytesRead(ByteFile& f, std::string_view path);
// openBytesRead for a look at a few bytes of many files (a listing's notes):
// the file gets no buffer, each readBlock is a host read into the caller's.
void openBytesForAGlance(ByteFile& f, std::string_view path);
void createBytes(ByteFile& f, std::string_view path);
// Returns the number of bytes read (0 at the end or after a failure).
size_t readBlock(ByteFile& f, void* buffer, size_t count);
// Returns the number of bytes written; fewer than count is a failure too.
size_t writeBlock(ByteFile& f, const void* buffer, size_t count);
// Copies from to to in steps of kCopyStep bytes through step (room for one
// step) until a read delivers nothing or a write fails, and returns the
// bytes moved. It is the loop of readBlock and writeBlock calls it stands
// for, step by step: every step is one read step and one write step, a
// failure is the pending I/O result its step left, a write that puts fewer
// bytes than it got leaves 101 pending when nothing else is, and step ends
// holding the last step's bytes.
uint64_t copyBlocks(ByteFile& from, ByteFile& to, void* step);
void closeBytes(ByteFile& f);

// What the disk holding path's drive is, as one line of text that a move or
// a copy of an image file keeps: for an image the FAT type, the volume
// serial number and the partition ("FAT32 volume 1A2B-3C4D, partition 1"),
// never the image file's path or inode, so an overlay of the image is the
// same disk; for a host directory the device and inode of the drive's root.
// Two equal texts name the same disk. Empty when path names no drive.
std::string diskIdentity(std::string_view path);

// Reads the identity of the file at path. False when there is no such file
// (nothing becomes pending: this is a look, not a file step).
bool readFileIdentity(std::string_view path, FileIdentity& out);

// createBytes for a file that is to come back as it was. With
// Takes::everything the new entry goes by identity.longName as well when
// longNameFree (on a host directory also when the directory would give it
// its old 8.3 name and rename no other entry, as beside a twin that differs
// only in case), and it never replaces a file: when the 8.3 name of path is
// taken, the entry gets another 8.3 name made from the long name, and
// without a free long name the create fails with DOS error 5. At closeBytes
// the file gets the identity's time stamp (and, with everything, its
// attribute byte) in place of the current time and the archive bit.
// Returns the 8.3 name the new entry got (empty when none was made).
std::string createBytesAs(ByteFile& f, std::string_view path, const FileIdentity& identity,
                          Takes takes);
// True when a file made at path from identity would go by its long name:
// it has one, the volume can hold it, and no entry of the directory goes by
// it (as long name or as 8.3 name, case aside).
bool longNameFree(std::string_view path, const FileIdentity& identity);

void eraseFile(std::string_view path);
// Forces the closed file at path, and its directory's entry for it, onto
// the disk: the step between a copy made whole and the deletion of the
// other copy, so that no crash of the host loses both. On a host directory
// the file and its directory are flushed (fsync); on an image every write
// made so far reaches the image file, and the image file the disk. A step
// of the sync kind; a failure is pending as any file step's.
void syncFile(std::string_view path);
void renameFile(std::string_view from, std::string_view to);
// Renames the file from onto to, replacing a file named to (not a read-only
// one or a directory: error 5). On a host directory it is one step, so that
// to holds its old content or the new one whenever the program is stopped.
// A step of the rename kind.
void replaceFile(std::string_view from, std::string_view to);

}  // namespace platform::files
