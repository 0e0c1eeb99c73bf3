// torvenil.log between runs: the byte-shifted stored form, and the safe
// conversion between it and the plain form through torvenil.tmp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace folders {

// Every byte of the stored form is the plain byte minus this, modulo 256.
constexpr uint8_t kLogShift = 0x9D;

// The stored form opens with these bytes. A plain log is text and never
// starts with a NUL byte, so the two forms cannot be taken for each other
// and a log that an aborted run left plain is read as it is.
inline constexpr std::string_view kStoredLogMark{"\0TvL", 4};

enum class LogShiftDirection { restore, store };

// True when bytes begin with kStoredLogMark.
bool isStoredLog(std::string_view bytes);

// The conversion of one file's bytes. store: the mark, then the plain bytes
// shifted down, up to the plain text's first 26 after its first byte;
// restore: every byte after the mark shifted up (an input without the mark,
// up to its first 26 after the first byte). Either way the first byte is
// always taken (26 in place of an empty input).
std::string shiftLogBytes(std::string_view input, LogShiftDirection direction);

// Converts torvenil.log in place. torvenil.tmp is written, closed and read
// back before torvenil.log is replaced, so on any failure torvenil.log keeps
// its old or gets its new content whole; the failure then ends the program
// with the I/O failure report. Restoring a plain log, or storing a stored
// one, leaves it alone.
void shiftLogFile(LogShiftDirection direction);

// The whole of a file, or its first failure as a DOS error.
int readWholeFile(std::string_view path, std::string& bytes);
// Writes bytes as the whole of path, then reads it back and compares; the
// first failure as a DOS error (101 when the disk kept other bytes).
int writeCheckedFile(std::string_view path, std::string_view bytes);

// Writes plain, the text of the log, as the stored torvenil.log. The old file
// is replaced only by a complete new one, so a failure (which ends the
// program) leaves it as it was.
void storeLogText(std::string_view plain);

}  // namespace folders
