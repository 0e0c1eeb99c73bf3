// The text console: an 80x25 screen of code page 437 text on the host's
// stdin and stdout.
//
// Output text is code page 437; the layer converts it to UTF-8. Checked
// writes are followed by the I/O check (a pending failure ends the program
// instead of printing); unchecked writes print nothing while a failure is
// pending and leave their own failure pending. A failed write to stdout is
// recorded as error 101. Screen control (clear, cursor, colours) emits
// escapes only when stdout is a terminal and makes no I/O check.
// Ctrl-Break (byte 0x03 or SIGINT) prints "^C" and ends the program with 255.
#pragma once

#include <string>
#include <string_view>

#include "platform/console/KeyCodes.h"

namespace platform::console {

// Checked output.
void write(std::string_view text);
void writeLine(std::string_view text = {});  // text, then CR LF
// Output without the I/O check.
void writeUnchecked(std::string_view text);
void writeLineUnchecked(std::string_view text = {});
// Hands all output written so far to the host.
void flush();
// Checked output that only shows how far long work has come (a spinner, a
// running total): one call is one frame, which the next one draws over. The
// bytes are those of write, but they reach the host with the next other
// output, input or flush, or on a terminal once a tick has passed since the
// last hand-over (pollBreak looks), so that a walk does not pay a host write
// per folder; the first after a quiet tick goes at once. On a pipe or a file
// a run of frames with no other output between them is written as its last
// frame only. A failed write ends the program at the check after the
// hand-over, as for write.
void writeProgress(std::string_view text);

void clearScreen();
// 1-based column and row.
void gotoXY(int column, int row);
// Colours 0 (black) and 7 (light grey).
void setTextColor(int color);
void setBackground(int color);

// Output written between beginFrame and the matching endFrame reaches the
// host in one write when the outermost frame ends, so that a redrawn screen
// never shows half drawn. Input reads hand it over first. A failed write is
// found when the frame ends and stays pending for the next checked step.
void beginFrame();
void endFrame();
// beginFrame for the life of the object.
struct Frame {
    Frame() { beginFrame(); }
    ~Frame() { endFrame(); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
};

// Line input with echo (also when stdin is no terminal): at most 126
// characters, Backspace, Esc, Enter. Returns false at the end of input (the
// line is then empty); a last line without its line end still counts as a
// line. While an I/O result is pending it reads nothing and returns false.
bool readLine(std::string& line);
// The wait of a pause: reads a whole line and drops it. The end of input
// stands for the Enter it replaces and echoes its line end too.
void waitForLine();
// One key without echo: an extended key arrives as 0, then its scan code
// (kScanUp, kScanDown); Enter is kKeyEnter. At the end of input, and while an
// I/O result is pending, it answers kKeyEnter.
int readKey();

// Acts on a Ctrl-Break noted since the last look ("^C", exit 255), as the
// next write would: long work that writes nothing (walks, copies, reading
// ahead) calls it between its steps. It looks at the keys typed ahead on a
// terminal at most every few milliseconds, so a call costs next to nothing.
void pollBreak();
// True when a Ctrl-Break has been noted and not yet acted on, looking at
// the keys typed ahead on a terminal; nothing is done about it here. For a
// wait below the file services (a disk server that does not answer), which
// gives up and leaves the "^C" and the end to the next look.
bool breakRequested();
// True once a Ctrl-Break has ended the program: what is still done on the
// way out should not wait long on anything.
bool breakTaken();

// Gives the terminal its own settings back (raw mode off, colours reset).
// main calls it on the way out; an exit hook and the signal handlers do too.
void restoreTerminal();

}  // namespace platform::console
