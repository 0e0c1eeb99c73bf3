// The console on the host's stdin and stdout.
//
// Escapes this console emits, and only when stdout is a terminal:
//   ESC [ H ESC [ 2 J      clear the screen, cursor to the top left corner
//   ESC [ row ; col H      cursor to a column and row (1-based)
//   ESC [ 3n m, ESC [ 9n m text colour n (DOS colours 0-7, 8-15)
//   ESC [ 4n m, ESC [10n m background colour n (DOS colours 0-7, 8-15)
//   ESC [ 0 m              on the way out, when a colour was set
// Console text itself never carries an escape: code page 437 ESC prints as
// its arrow glyph (names/CodePage.h).
//
// While the program runs, a terminal on stdin is in raw mode (no echo, no
// line editing, no signals from keys: Ctrl-C arrives as byte 0x03). It is
// restored on every way out: restoreTerminal from main, an exit hook, and
// handlers for the signals that end a process.
#include "platform/console/Console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/base/DosErrors.h"
#include "platform/base/Internal.h"
#include "platform/base/IoResult.h"
#include "platform/base/TestSeams.h"
#include "platform/console/Internal.h"
#include "platform/console/KeyDecoder.h"
#include "platform/console/Program.h"
#include "platform/names/CodePage.h"

namespace platform::console {

namespace {

constexpr size_t kMaxLine = 126;
constexpr int kBareEscWaitMs = 50;
// pollBreak looks at the terminal this often at most: far below the 0.2 s a
// Ctrl-Break may take, far above the cost of one look. Between looks a call
// costs one read of the coarse clock, so the walks pay nothing measurable.
constexpr int64_t kBreakLookNs = 5'000'000;
// Progress output waits at most this long for a hand-over: a screen's
// refresh, well above what one host write costs a walk per folder.
constexpr int64_t kProgressTickNs = 20'000'000;

struct ConsoleState {
    bool capturing = false;
    bool escapes = false;  // stdout is a terminal (or a test capture as one)
    std::string captureInput;
    size_t captureAt = 0;
    std::string captured;
    std::string unwritten;  // UTF-8 output not yet handed to the host
    int frameDepth = 0;
    KeyDecoder decoder;
    int pendingScan = -1;  // scan code of an extended key, delivered next
    bool colourSet = false;
    std::array<unsigned char, 4096> inBytes{};
    size_t inAt = 0, inLength = 0;
    int64_t lastBreakLook = 0;  // CLOCK_MONOTONIC_COARSE, nanoseconds
    int64_t lastHandOver = 0;   // when unwritten last went to the host (same clock)
    bool progressHeld = false;  // unwritten holds progress output
    // unwritten ends with a frame of progress, which begins at progressAt:
    // on a pipe or a file the next frame takes its place.
    bool progressLast = false;
    size_t progressAt = 0;
};

// The terminal as the signal handlers see it: kept apart from the part
// above, which a handler never touches.
struct TerminalState {
    termios saved{};
    volatile sig_atomic_t rawActive = 0;
    volatile sig_atomic_t breakNoted = 0;
    bool hooksInstalled = false;
    bool breakTaken = false;  // the program is ending by a Ctrl-Break
};

// The console's one record: what its calls keep, and the terminal, which a
// reset of the console leaves as it is.
struct ConsoleRecord {
    ConsoleState io;
    TerminalState terminal;
};

ConsoleRecord gConsole;

void performBreak();

int64_t coarseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// On a terminal, Ctrl-C typed while the program is busy printing must not
// wait for the next read: what has been typed ahead is fetched (and kept for
// the reads) and searched for it.
void scanTypedAhead() {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0) {
        if (gConsole.io.inAt == gConsole.io.inLength) gConsole.io.inAt = gConsole.io.inLength = 0;
        size_t room = gConsole.io.inBytes.size() - gConsole.io.inLength;
        ssize_t n =
            room == 0 ? 0 : ::read(STDIN_FILENO, &gConsole.io.inBytes[gConsole.io.inLength], room);
        if (n > 0) gConsole.io.inLength += static_cast<size_t>(n);
    }
    auto first = gConsole.io.inBytes.begin() + static_cast<std::ptrdiff_t>(gConsole.io.inAt);
    auto last = gConsole.io.inBytes.begin() + static_cast<std::ptrdiff_t>(gConsole.io.inLength);
    if (std::find(first, last, 0x03) != last) gConsole.terminal.breakNoted = 1;
}

void checkBreak() {
    if (gConsole.terminal.rawActive) scanTypedAhead();
    if (gConsole.terminal.breakNoted) {
        gConsole.terminal.breakNoted = 0;
        performBreak();
    }
}

// Hands the collected output to the host. A failed write is recorded as
// the pending I/O result (disk write error) and the rest is dropped.
void flushUnwritten() {
    std::string& out = gConsole.io.unwritten;
    gConsole.io.progressLast = false;
    if (gConsole.io.progressHeld) {
        gConsole.io.progressHeld = false;
        gConsole.io.lastHandOver = coarseNow();
    }
    if (gConsole.io.capturing) {
        gConsole.io.captured += out;
        out.clear();
        return;
    }
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            internal::setIoResult(kErrDiskWrite);
            break;
        }
        done += static_cast<size_t>(n);
    }
    out.clear();
}

void emitBytes(std::string_view utf8) {
    internal::chargeOutput(utf8.size());
    gConsole.io.progressLast = false;
    gConsole.io.unwritten += utf8;
    if (gConsole.io.frameDepth == 0) flushUnwritten();
}

void emitText(std::string_view cp437Text) {
    emitBytes(names::toUtf8(cp437Text));
}

void emitEscape(const std::string& sequence) {
    if (gConsole.io.escapes) emitBytes(sequence);
}

// Bytes from the captured test input.
class CaptureSource : public ByteSource {
  public:
    int next() override {
        if (gConsole.io.captureAt >= gConsole.io.captureInput.size()) return -1;
        return static_cast<unsigned char>(gConsole.io.captureInput[gConsole.io.captureAt++]);
    }
    int nextSoon() override { return next(); }
};

// Bytes from stdin, read in blocks; SIGINT interrupts a wait.
class StdinSource : public ByteSource {
  public:
    int next() override { return fill(-1) ? gConsole.io.inBytes[gConsole.io.inAt++] : -1; }
    int nextSoon() override {
        return fill(kBareEscWaitMs) ? gConsole.io.inBytes[gConsole.io.inAt++] : -1;
    }

  private:
    // True when a byte is buffered; waits at most waitMs (-1: for ever).
    bool fill(int waitMs) {
        if (gConsole.io.inAt < gConsole.io.inLength) return true;
        for (;;) {
            checkBreak();
            if (waitMs >= 0) {
                pollfd pfd{STDIN_FILENO, POLLIN, 0};
                int ready = ::poll(&pfd, 1, waitMs);
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) return false;
            }
            ssize_t n =
                ::read(STDIN_FILENO, gConsole.io.inBytes.data(), gConsole.io.inBytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;  // end of input, or a terminal gone away
            gConsole.io.inAt = 0;
            gConsole.io.inLength = static_cast<size_t>(n);
            return true;
        }
    }
};

KeyEvent nextKey() {
    if (gConsole.io.capturing) {
        CaptureSource source;
        return gConsole.io.decoder.next(source);
    }
    StdinSource source;
    return gConsole.io.decoder.next(source);
}

// Ctrl-Break: the keyboard buffer is emptied, "^C" ends the line, exit 255.
void performBreak() {
    gConsole.io.captureAt = gConsole.io.captureInput.size();
    gConsole.io.inAt = gConsole.io.inLength = 0;
    gConsole.io.decoder.reset();
    gConsole.io.pendingScan = -1;
    if (gConsole.terminal.rawActive) ::tcflush(STDIN_FILENO, TCIFLUSH);
    gConsole.terminal.breakTaken = true;
    internal::writeConsoleReport("^C\r\n");
    endProgram(255);
}

void onInterrupt(int) {
    gConsole.terminal.breakNoted = 1;
}

// A signal that ends the process: give the terminal back, then die of it.
void onFatalSignal(int sig) {
    if (gConsole.terminal.rawActive) ::tcsetattr(STDIN_FILENO, TCSANOW, &gConsole.terminal.saved);
    gConsole.terminal.rawActive = 0;
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void restoreAtExit() {
    restoreTerminal();
}

void installHooks() {
    if (gConsole.terminal.hooksInstalled) return;
    gConsole.terminal.hooksInstalled = true;
    std::atexit(restoreAtExit);
    struct sigaction interrupt {};
    interrupt.sa_handler = onInterrupt;
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = 0;  // no SA_RESTART: a waiting read must see it
    ::sigaction(SIGINT, &interrupt, nullptr);
    struct sigaction fatal {};
    fatal.sa_handler = onFatalSignal;
    sigemptyset(&fatal.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) {
        ::sigaction(sig, &fatal, nullptr);
    }
    // A closed stdout is an I/O failure to report, not a silent death.
    ::signal(SIGPIPE, SIG_IGN);
}

void enterRawMode() {
    if (gConsole.terminal.rawActive || !::isatty(STDIN_FILENO)) return;
    if (::tcgetattr(STDIN_FILENO, &gConsole.terminal.saved) != 0) return;
    termios raw = gConsole.terminal.saved;
    raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~OPOST;  // the program writes CR LF itself
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) gConsole.terminal.rawActive = 1;
}

// DOS colour order (blue before red) to ANSI order (red before blue).
constexpr std::array<int, 8> kAnsiOf{0, 4, 2, 6, 1, 5, 3, 7};

std::string colourEscape(int base, int colour) {
    colour &= 0x0F;
    int code = (colour < 8 ? base : base + 60) + kAnsiOf[colour & 7];
    return "\x1b[" + std::to_string(code) + "m";
}

// Hands held progress output to a terminal once a tick has passed since the
// last hand-over, unless a frame is still being put together. A pipe or a
// file gets it with the next other output only.
void handOverDueProgress() {
    if (gConsole.io.escapes && gConsole.io.progressHeld && gConsole.io.frameDepth == 0 &&
        coarseNow() - gConsole.io.lastHandOver >= kProgressTickNs)
        flushUnwritten();
}

}  // namespace

void write(std::string_view text) {
    checkBreak();
    ioCheck();
    emitText(text);
    ioCheck();
}

void writeLine(std::string_view text) {
    checkBreak();
    ioCheck();
    {
        Frame line;
        emitText(text);
        emitBytes("\r\n");
    }
    ioCheck();
}

void writeUnchecked(std::string_view text) {
    checkBreak();
    if (ioPending()) return;
    emitText(text);
}

void writeLineUnchecked(std::string_view text) {
    checkBreak();
    if (ioPending()) return;
    Frame line;
    emitText(text);
    emitBytes("\r\n");
}

void flush() {
    flushUnwritten();
}

void writeProgress(std::string_view text) {
    checkBreak();
    ioCheck();
    // Nobody watches a pipe or a file: of a run of frames with no other
    // output between them, only the last one is kept, however long the run.
    if (!gConsole.io.escapes && gConsole.io.progressLast)
        gConsole.io.unwritten.resize(gConsole.io.progressAt);
    size_t at = gConsole.io.unwritten.size();
    ++gConsole.io.frameDepth;  // appended, not yet handed over
    emitText(text);
    --gConsole.io.frameDepth;
    gConsole.io.progressHeld = true;
    gConsole.io.progressLast = true;
    gConsole.io.progressAt = at;
    handOverDueProgress();
    ioCheck();
}

bool breakRequested() {
    if (gConsole.terminal.rawActive) scanTypedAhead();
    return gConsole.terminal.breakNoted != 0;
}

bool breakTaken() {
    return gConsole.terminal.breakTaken;
}

void pollBreak() {
    handOverDueProgress();
    if (!gConsole.terminal.breakNoted) {
        if (!gConsole.terminal.rawActive) return;
        int64_t ns = coarseNow();
        if (ns - gConsole.io.lastBreakLook < kBreakLookNs) return;
        gConsole.io.lastBreakLook = ns;
    }
    checkBreak();
}

void clearScreen() {
    checkBreak();
    emitEscape("\x1b[H\x1b[2J");
}

void gotoXY(int column, int row) {
    checkBreak();
    emitEscape("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void setTextColor(int color) {
    checkBreak();
    gConsole.io.colourSet = gConsole.io.colourSet || gConsole.io.escapes;
    emitEscape(colourEscape(30, color));
}

void setBackground(int color) {
    checkBreak();
    gConsole.io.colourSet = gConsole.io.colourSet || gConsole.io.escapes;
    emitEscape(colourEscape(40, color));
}

void beginFrame() {
    ++gConsole.io.frameDepth;
}

void endFrame() {
    if (gConsole.io.frameDepth > 0 && --gConsole.io.frameDepth == 0) flushUnwritten();
}

bool readLine(std::string& line) {
    line.clear();
    checkBreak();
    if (ioPending()) return false;
    flushUnwritten();
    for (;;) {
        KeyEvent key = nextKey();
        switch (key.kind) {
            case KeyKind::character:
                if (line.size() < kMaxLine) {
                    line += static_cast<char>(key.code);
                    emitText(std::string_view(&line.back(), 1));
                }
                break;
            case KeyKind::backspace:
                if (!line.empty()) {
                    line.pop_back();
                    emitBytes("\b \b");
                }
                break;
            case KeyKind::escape: {
                std::string erase;
                for (size_t i = 0; i < line.size(); ++i) erase += "\b \b";
                emitBytes(erase);
                line.clear();
                break;
            }
            case KeyKind::enter:
                emitBytes("\r\n");
                return true;
            case KeyKind::ctrlBreak:
                performBreak();
                break;
            case KeyKind::end:
                // A last line without its line end still counts as a line.
                if (line.empty()) return false;
                emitBytes("\r\n");
                return true;
            case KeyKind::extended:
            case KeyKind::control:
                break;  // no editing function in line input
        }
    }
}

void waitForLine() {
    std::string dropped;
    if (readLine(dropped) || ioPending()) return;
    emitBytes("\r\n");
}

int readKey() {
    checkBreak();
    if (gConsole.io.pendingScan >= 0) {
        int scan = gConsole.io.pendingScan;
        gConsole.io.pendingScan = -1;
        return scan;
    }
    if (ioPending()) return kKeyEnter;
    flushUnwritten();
    KeyEvent key = nextKey();
    switch (key.kind) {
        case KeyKind::extended:
            gConsole.io.pendingScan = key.code;
            return 0;
        case KeyKind::ctrlBreak:
            performBreak();
            return kKeyEnter;
        case KeyKind::end:
            return kKeyEnter;
        default:
            return key.code;
    }
}

void restoreTerminal() {
    flushUnwritten();
    if (gConsole.io.colourSet && !gConsole.io.capturing) {
        gConsole.io.colourSet = false;
        emitBytes("\x1b[0m");
    }
    if (gConsole.terminal.rawActive) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gConsole.terminal.saved);
    gConsole.terminal.rawActive = 0;
}

}  // namespace platform::console

namespace platform::internal {

void startConsole() {
    using namespace console;
    if (gConsole.io.capturing) return;
    gConsole.io.escapes = ::isatty(STDOUT_FILENO) == 1;
    installHooks();
    enterRawMode();
}

void resetConsole() {
    console::restoreTerminal();
    console::gConsole.io = console::ConsoleState{};
    console::gConsole.terminal.breakNoted = 0;
    console::gConsole.terminal.breakTaken = false;
}

void writeConsoleReport(std::string_view text) {
    console::emitText(text);
    console::flushUnwritten();
}

}  // namespace platform::internal

namespace platform::seams {

void captureConsole(std::string_view input, bool asTerminal) {
    internal::resetConsole();
    console::gConsole.io.capturing = true;
    console::gConsole.io.escapes = asTerminal;
    console::gConsole.io.captureInput = std::string(input);
}

std::string capturedOutput() {
    console::flushUnwritten();
    return console::gConsole.io.captured;
}

std::string handedOverOutput() {
    return console::gConsole.io.captured;
}

}  // namespace platform::seams
