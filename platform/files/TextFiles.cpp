// DOS text files: lines cut at 255 characters, CR LF / LF / CR line ends,
// Ctrl-Z as the end of the text, writes buffered with CR LF line ends.
// Reading goes ahead 64 KiB, writing behind 4 KiB, so a file read or
// written a line at a time costs a host call per buffer, not per line.
#include <algorithm>

#include "platform/console/Console.h"
#include "platform/files/Files.h"
#include "platform/files/OpenFiles.h"

namespace platform::files {

namespace {

constexpr size_t kTextReadBuffer = size_t{64} * 1024;
constexpr size_t kTextWriteBuffer = size_t{4} * 1024;
constexpr size_t kMaxLine = 255;

// The record of a text file open for reading, or nullptr after recording
// the reason it cannot be read (not open 103, open for writing 104).
OpenFile* readable(TextFile& f) {
    if (!f.file) {
        files::fail(kErrFileNotOpen);
        return nullptr;
    }
    if (f.file->use != OpenFile::Use::textIn) {
        files::fail(kErrNotOpenForInput);
        return nullptr;
    }
    return f.file.get();
}

// The next byte without taking it; -1 at the physical end or after a failure.
int peek(OpenFile& f) {
    if (f.pos < f.len) return static_cast<unsigned char>(f.buffer[f.pos]);
    console::pollBreak();
    if (!files::refill(f)) return -1;
    return static_cast<unsigned char>(f.buffer[f.pos]);
}

}  // namespace

void openTextRead(TextFile& f, std::string_view path) {
    files::closeBeforeReopen(f.file);
    f.file = files::openStep(path, OpenMode::read, OpenFile::Use::textIn, kTextReadBuffer);
}

void createText(TextFile& f, std::string_view path) {
    files::closeBeforeReopen(f.file);
    f.file = files::openStep(path, OpenMode::create, OpenFile::Use::textOut, kTextWriteBuffer);
}

void openTextAppend(TextFile& f, std::string_view path) {
    files::closeBeforeReopen(f.file);
    f.file = files::openStep(path, OpenMode::append, OpenFile::Use::textOut, kTextWriteBuffer);
}

std::string readTextLine(TextFile& f) {
    std::string line;
    if (ioPending()) return line;
    OpenFile* of = readable(f);
    if (of == nullptr) return line;
    for (;;) {
        int c = peek(*of);
        if (c < 0 || c == kCtrlZ) break;
        ++of->pos;
        if (c == '\r') {
            if (peek(*of) == '\n') ++of->pos;
            break;
        }
        if (c == '\n') break;
        if (line.size() < kMaxLine) line += static_cast<char>(c);
    }
    return line;
}

char readTextChar(TextFile& f) {
    if (ioPending()) return kCtrlZ;
    OpenFile* of = readable(f);
    if (of == nullptr) return kCtrlZ;
    int c = peek(*of);
    if (c < 0 || c == kCtrlZ) return kCtrlZ;
    ++of->pos;
    return static_cast<char>(c);
}

bool textEof(TextFile& f) {
    if (ioPending()) return true;
    OpenFile* of = readable(f);
    if (of == nullptr) return true;
    int c = peek(*of);
    return c < 0 || c == kCtrlZ;
}

void writeText(TextFile& f, std::string_view text) {
    if (ioPending()) return;
    if (!f.file) return files::fail(kErrFileNotOpen);
    OpenFile& of = *f.file;
    if (of.use != OpenFile::Use::textOut) return files::fail(kErrNotOpenForOutput);
    if (of.failure != 0) return files::fail(of.failure);
    while (!text.empty()) {
        size_t room = of.buffer.size() - of.len;
        size_t n = std::min(room, text.size());
        std::copy_n(text.data(), n, of.buffer.data() + of.len);
        of.len += n;
        text.remove_prefix(n);
        if (of.len == of.buffer.size() && !files::flushOut(of, true)) return;
    }
}

void writeTextLine(TextFile& f, std::string_view text) {
    writeText(f, text);
    writeText(f, "\r\n");
}

void closeText(TextFile& f) {
    files::closeStep(f.file, true);
}

}  // namespace platform::files
