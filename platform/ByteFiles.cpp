// Files of one-byte records. A buffer starts at 64 KiB and grows to 1 MiB
// once a file turns out to need more than one, so small files cost little
// and a large copy few host calls; a file opened for a glance at its first
// bytes has none and reads straight into the caller's. A copy moves whole stretches of steps
// between the two buffers at once wherever no step of the stretch can fail.
#include <algorithm>
#include <cstring>

#include "platform/base/BackgroundIo.h"
#include "platform/base/HostErrors.h"
#include "platform/console/Console.h"
#include "platform/files/Files.h"
#include "platform/files/OpenFiles.h"

namespace platform {

namespace {

constexpr size_t kByteBuffer = size_t{64} * 1024;
constexpr size_t kLargeByteBuffer = size_t{1024} * 1024;

using seams::FileStep;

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

// Grows the buffer of a file that has needed the whole of it once. A file
// worth overlapping then gets its second buffer and helper thread; true when it has them.
bool growBuffer(OpenFile& of) {
    if (of.buffer.size() < kLargeByteBuffer) of.buffer.resize(kLargeByteBuffer);
    if (!of.background && of.file->worthOverlapping()) {
        of.spare.resize(kLargeByteBuffer);
        of.background = std::make_shared<BackgroundIo>(*of.file);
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

// A read of a file opened without a buffer of its own goes straight into
// the caller's. A volume may deliver fewer bytes than asked before its end;
// only a read of nothing is the end.
size_t readDirect(OpenFile& of, char* out, size_t count) {
    size_t done = 0;
    while (done < count && !of.hostEnd) {
        size_t got = 0;
        if (int err = of.file->read(out + done, count - done, got)) {
            of.failure = err;
            files::fail(err);
            break;
        }
        if (got == 0) of.hostEnd = true;
        done += got;
    }
    return done;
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
    auto* out = static_cast<char*>(buffer);
    if (of->buffer.empty()) return readDirect(*of, out, count);
    size_t done = 0;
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
        // write nothing, as on a disk that has become full. The helper's
        // write comes first, so that the file gets the steps in order.
        awaitWrite(*of);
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

// Moves as many whole steps from from's buffer to to's as the one holds and
// the other has room for, where a step-by-step copy would neither refill,
// flush, fail nor reach an armed fault, and counts them as the steps they
// stand for. step gets the last step's bytes. Returns the bytes moved; 0
// when the next step must take its own way.
size_t copyRun(ByteFile& from, ByteFile& to, char* step) {
    OpenFile* in = from.file.get();
    OpenFile* out = to.file.get();
    if (in == nullptr || out == nullptr || in->use != OpenFile::Use::bytesIn ||
        out->use != OpenFile::Use::bytesOut || in->failure != 0 || out->failure != 0) {
        return 0;
    }
    size_t steps = std::min(in->len - in->pos, out->buffer.size() - out->len) / kCopyStep;
    steps = std::min({steps, faults::stepsBeforeFault(FileStep::read),
                      faults::stepsBeforeFault(FileStep::write)});
    if (steps == 0) return 0;
    size_t bytes = steps * kCopyStep;
    const char* source = in->buffer.data() + in->pos;
    std::memcpy(step, source + bytes - kCopyStep, kCopyStep);
    // The rest of one buffer going to the same place in the other, which
    // holds less before it, changes hands instead of being copied: the
    // buffers take turns, and a large copy moves each byte once less.
    if (in->pos == out->len && bytes == in->len - in->pos && out->len < bytes &&
        in->buffer.size() == out->buffer.size()) {
        std::memcpy(in->buffer.data(), out->buffer.data(), out->len);
        std::swap(in->buffer, out->buffer);
    } else {
        std::memcpy(out->buffer.data() + out->len, source, bytes);
    }
    in->pos += bytes;
    out->len += bytes;
    files::countStepsTogether(FileStep::read, steps);
    files::countStepsTogether(FileStep::write, steps);
    return bytes;
}

}  // namespace

size_t readBlock(ByteFile& f, void* buffer, size_t count) {
    console::pollBreak();  // a large copy writes nothing for seconds
    return readSlow(f, buffer, count);
}

size_t writeBlock(ByteFile& f, const void* buffer, size_t count) {
    console::pollBreak();
    return writeSlow(f, buffer, count);
}

uint64_t copyBlocks(ByteFile& from, ByteFile& to, void* step) {
    auto* bytes = static_cast<char*>(step);
    uint64_t copied = 0;
    for (;;) {
        if (size_t run = copyRun(from, to, bytes)) {
            copied += run;
            continue;
        }
        // The steps a run cannot take: refills, flushes, the end, failures
        // and the armed fault.
        size_t got = readBlock(from, bytes, kCopyStep);
        if (got == 0) break;
        if (writeBlock(to, bytes, got) != got) {
            if (!ioPending()) files::fail(kErrDiskWrite);
            break;
        }
        copied += got;
    }
    return copied;
}

namespace {

// Opening a byte file variable that is still open closes it first.
// identity, when given, is what the new file is made from (createBytesAs).
void openBytes(ByteFile& f, std::string_view path, OpenMode mode, OpenFile::Use use,
               files::MadeFrom* identity = nullptr, size_t bufferSize = kByteBuffer) {
    endBackground(f.file.get());
    files::closeBeforeReopen(f.file);
    f.file = files::openStep(path, mode, use, bufferSize, identity);
}

}  // namespace

void openBytesRead(ByteFile& f, std::string_view path) {
    openBytes(f, path, OpenMode::read, OpenFile::Use::bytesIn);
}

void openBytesForAGlance(ByteFile& f, std::string_view path) {
    openBytes(f, path, OpenMode::read, OpenFile::Use::bytesIn, nullptr, 0);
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
    endBackground(f.file.get());
    files::closeStep(f.file, false);
}

}  // namespace platform
