// Files of one-byte records. A block step that the buffer can serve runs
// inline (Files.h) through the variable's windows; everything else comes here.
// A buffer starts at 64 KiB and grows to 1 MiB once a file turns out to need
// more than one, so small files cost little and a large copy few host calls.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/BackgroundIo.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/HostErrors.h"
#include "platform/HostVolume.h"
#include "platform/OpenFiles.h"

namespace platform {

namespace {

constexpr size_t kByteBuffer = size_t{64} * 1024;
constexpr size_t kLargeByteBuffer = size_t{1024} * 1024;

using seams::FileStep;

// The byte files whose windows are open, so that their inline steps can be
// counted whenever the counts are read. Few at a time; the program's own
// thread only.
std::vector<ByteFile*> gWindowed;

// Adds the inline steps f's windows made since the last count.
void countWindowSteps(ByteFile& f) {
    BlockWindows& w = f.windows;
    auto& done = faults::gFaults.done;
    if (w.readCounted != nullptr) {
        done[faults::kReadKind] +=
            static_cast<int>((w.readNext - w.readCounted) / detail::kQuickStep);
        w.readCounted = w.readNext;
    }
    if (w.writeCounted != nullptr) {
        done[faults::kWriteKind] +=
            static_cast<int>((w.writeNext - w.writeCounted) / detail::kQuickStep);
        w.writeCounted = w.writeNext;
    }
}

// Counts f's inline steps, closes its windows and forgets it.
void closeWindows(ByteFile& f) {
    countWindowSteps(f);
    f.windows = BlockWindows{};
    gWindowed.erase(std::remove(gWindowed.begin(), gWindowed.end(), &f), gWindowed.end());
}

// Counts the inline steps and writes the windows' position back into the
// record's pos and len.
void settle(ByteFile& f) {
    countWindowSteps(f);
    OpenFile* of = f.file.get();
    if (of == nullptr) return;
    const BlockWindows& w = f.windows;
    if (w.readNext != nullptr) of->pos = static_cast<size_t>(w.readNext - of->buffer.data());
    if (w.writeNext != nullptr) of->len = static_cast<size_t>(w.writeNext - of->buffer.data());
}

// Opens the windows on the record's buffer as pos and len now stand (after
// settle); empty after a failure or when the file is not open.
void openWindows(ByteFile& f) {
    closeWindows(f);
    OpenFile* of = f.file.get();
    if (of == nullptr || of->failure != 0) return;
    BlockWindows& w = f.windows;
    char* base = of->buffer.data();
    if (of->use == OpenFile::Use::bytesIn) {
        w.readNext = w.readCounted = base + of->pos;
        w.readEnd = base + of->len;
    } else if (of->use == OpenFile::Use::bytesOut) {
        w.writeNext = w.writeCounted = base + of->len;
        w.writeEnd = base + of->buffer.size();
    } else {
        return;
    }
    gWindowed.push_back(&f);
}

// The record of f when it is open for use, or nullptr after recording why
// not (not open 103, open the other way 104 or 105).
OpenFile* usable(ByteFile& f, OpenFile::Use use) {
    if (!f.file) {
        files::fail(kErrFileNotOpen);
        return nullptr;
    }
    if (f.file->use != use) {
        files::fail(use == OpenFile::Use::bytesIn ? kErrNotOpenForInput : kErrNotOpenForOutput);
        return nullptr;
    }
    if (f.file->failure != 0) {
        files::fail(f.file->failure);
        return nullptr;
    }
    return f.file.get();
}

// Grows the buffer of a file that has needed the whole of it once. A host
// file then gets its second buffer and helper thread; true when it has them.
bool growBuffer(OpenFile& of) {
    if (of.buffer.size() < kLargeByteBuffer) of.buffer.resize(kLargeByteBuffer);
    if (!of.background && isHostFile(*of.file)) {
        of.spare.resize(kLargeByteBuffer);
        of.background = std::make_shared<files::BackgroundIo>(*of.file);
    }
    return of.background != nullptr;
}

// Waits for the helper's task. A failed write becomes the file's failure
// and the pending result, as the write would have made it. Returns the
// task's error; got and ended as BackgroundIo::wait gives them.
int awaitBackground(OpenFile& of, size_t& got, bool& ended) {
    got = 0;
    ended = false;
    if (!of.background) return 0;
    return of.background->wait(got, ended);
}

// Waits for a helper's write; false after a failure (recorded).
bool awaitWrite(OpenFile& of) {
    size_t got = 0;
    bool ended = false;
    int err = awaitBackground(of, got, ended);
    if (err == 0) return true;
    of.failure = err;
    files::fail(err);
    return false;
}

// Takes the buffer the helper has read in place of the used one and starts
// the next read. Returns a read error (then the file's failure).
int takeReadAhead(OpenFile& of) {
    size_t got = 0;
    bool ended = false;
    int err = awaitBackground(of, got, ended);
    std::swap(of.buffer, of.spare);
    of.pos = 0;
    of.len = err == 0 ? got : 0;
    if (err != 0) {
        of.failure = err;
        return err;
    }
    if (ended) {
        of.hostEnd = true;
    } else {
        of.background->startRead(of.spare.data(), of.spare.size());
    }
    return 0;
}

// Fills the used-up buffer of a reading file: from the helper's buffer
// once there is one, else from the file (and when that filled the whole
// buffer, the helper starts on the next).
int refillBytes(OpenFile& of) {
    if (of.background) return takeReadAhead(of);
    bool grown = of.len == of.buffer.size() && growBuffer(of);
    if (int err = files::fillBuffer(of)) return err;
    if (grown && !of.hostEnd) of.background->startRead(of.spare.data(), of.spare.size());
    return 0;
}

// Ends the helper of a file that is closed or opened again: what it reads
// is dropped, a failed write recorded.
void endBackground(OpenFile* of) {
    if (of == nullptr || !of->background) return;
    bool writing = of->use == OpenFile::Use::bytesOut;
    if (writing) {
        awaitWrite(*of);
    } else {
        size_t got = 0;
        bool ended = false;
        awaitBackground(*of, got, ended);
    }
    of->background.reset();
}

// Hands the full buffer to the helper to write and goes on with the other.
bool writeBehind(OpenFile& of) {
    if (!awaitWrite(of)) return false;
    std::swap(of.buffer, of.spare);
    if (of.buffer.size() < of.spare.size()) of.buffer.resize(of.spare.size());
    of.background->startWrite(of.spare.data(), of.len);
    of.len = 0;
    return true;
}

size_t readSlow(ByteFile& f, void* buffer, size_t count) {
    int injected = files::beginStep(FileStep::read);
    OpenFile* of = usable(f, OpenFile::Use::bytesIn);
    if (of == nullptr) return 0;
    if (injected) {
        of->failure = dosErrorFor(injected, FileStep::read);
        files::fail(of->failure);
        return 0;
    }
    size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        if (of->pos == of->len) {
            if (of->hostEnd) break;
            if (int err = refillBytes(*of)) {
                files::fail(err);
                break;
            }
            if (of->len == 0) break;
        }
        size_t n = std::min(count - done, of->len - of->pos);
        std::memcpy(out + done, of->buffer.data() + of->pos, n);
        of->pos += n;
        done += n;
    }
    return done;
}

size_t writeSlow(ByteFile& f, const void* buffer, size_t count) {
    int injected = files::beginStep(FileStep::write);
    OpenFile* of = usable(f, OpenFile::Use::bytesOut);
    if (of == nullptr) return 0;
    if (injected) {
        // The steps before this one went through; this one and all after it
        // write nothing, as on a disk that has become full.
        files::flushOut(*of, false);
        of->failure = dosErrorFor(injected, FileStep::write);
        files::fail(of->failure);
        return 0;
    }
    if (of->len + count > of->buffer.size()) {
        if (of->background) {
            if (!writeBehind(*of)) return 0;
        } else {
            if (!files::flushOut(*of, false)) return 0;
            growBuffer(*of);
        }
    }
    if (count >= of->buffer.size()) {
        if (!awaitWrite(*of)) return 0;
        size_t put = 0;
        if (int err = of->file->write(buffer, count, put)) {
            of->failure = err;
            files::fail(err);
        }
        return put;
    }
    std::memcpy(of->buffer.data() + of->len, buffer, count);
    of->len += count;
    return count;
}

}  // namespace

ByteFile::~ByteFile() {
    closeWindows(*this);
}

namespace faults {

void countQuickSteps() {
    for (ByteFile* f : gWindowed) countWindowSteps(*f);
}

}  // namespace faults

namespace detail {

size_t readBlockSlow(ByteFile& f, void* buffer, size_t count) {
    console::pollBreak();  // a large copy writes nothing for seconds
    settle(f);
    closeWindows(f);  // the buffer may move below
    size_t got = readSlow(f, buffer, count);
    openWindows(f);
    return got;
}

size_t writeBlockSlow(ByteFile& f, const void* buffer, size_t count) {
    console::pollBreak();
    settle(f);
    closeWindows(f);  // the buffer may move below
    size_t put = writeSlow(f, buffer, count);
    openWindows(f);
    return put;
}

}  // namespace detail

namespace {

// Opening a byte file variable that is still open closes it first.
// identity, when given, is what the new file is made from (createBytesAs).
void openBytes(ByteFile& f, std::string_view path, OpenMode mode, OpenFile::Use use,
               files::MadeFrom* identity = nullptr) {
    settle(f);
    closeWindows(f);
    endBackground(f.file.get());
    files::closeBeforeReopen(f.file);
    f.file = files::openStep(path, mode, use, kByteBuffer, identity);
    openWindows(f);
}

}  // namespace

void openBytesRead(ByteFile& f, std::string_view path) {
    openBytes(f, path, OpenMode::read, OpenFile::Use::bytesIn);
}

void createBytes(ByteFile& f, std::string_view path) {
    openBytes(f, path, OpenMode::create, OpenFile::Use::bytesOut);
}

std::string createBytesAs(ByteFile& f, std::string_view path, const FileIdentity& identity,
                          Takes takes) {
    files::MadeFrom from{&identity, takes, {}};
    openBytes(f, path, OpenMode::create, OpenFile::Use::bytesOut, &from);
    return from.madeName;
}

void closeBytes(ByteFile& f) {
    settle(f);
    closeWindows(f);
    endBackground(f.file.get());
    files::closeStep(f.file, false);
}

}  // namespace platform
