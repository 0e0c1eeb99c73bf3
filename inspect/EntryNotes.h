// What the folder listing says about one entry: the name after the folder
// label, a note on the file's kind and a note on its attribute byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "inspect/FolderCatalogue.h"
#include "platform/files/Files.h"

namespace inspect {

struct EntryNotes {
    std::string displayName;
    std::string kindNote;       // may be empty
    std::string attributeNote;  // may be empty; printed only where the row shows attributes
};

// The number of header bytes a WAV file is judged by.
constexpr size_t kWaveHeaderSize = 32;

// The entry name, without its last four characters in rows that shorten names
// (a name of three characters or fewer stays whole).
std::string displayNameOf(const ManagedFolder& row, std::string_view name);

// The kind note of a tool of the commands folder, by display name; empty for others.
std::string_view toolNote(std::string_view displayName);

// The attribute note of an attribute byte compared as a whole; empty for most.
std::string_view attributeNote(uint8_t attr);

// The note on a WAV file built from the bytes read from its start (fewer than
// 32 when the file is short, which makes it damaged); ext opens the note.
std::string waveHeaderNote(std::string_view header, std::string_view ext);

// The notes that look into files read their first bytes into fileStart: one
// buffer that a listing keeps for its length, so that a folder of thousands
// of such files costs no buffer per file.

// Opens the WAV file at path, reads its header and returns its note. A file
// that cannot be opened or read ends the program with the I/O failure report.
std::string readWaveHeader(std::string_view path, std::string& fileStart);

// The kind note of an entry of row; opens the file for WAV in media, ANI in
// cursors and HLP in help.
std::string kindNote(const ManagedFolder& row, const platform::SearchEntry& entry,
                     std::string& fileStart);

// All three notes of an entry of row.
EntryNotes entryNotes(const ManagedFolder& row, const platform::SearchEntry& entry,
                      std::string& fileStart);

}  // namespace inspect
