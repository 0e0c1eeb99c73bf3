// Files of one-byte records: block reads and writes through a 64 KiB
// buffer, so that a copy of 4 bytes per call runs at the speed of the disk.
#include <cstring>

#include "platform/Files.h"
#include "platform/HostErrors.h"
#include "platform/OpenFiles.h"

namespace platform {

namespace {

constexpr size_t kByteBuffer = 64 * 1024;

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

// The copies of the Parts move 4 bytes a step: that size is copied without
// a call into the C library.
inline void copyStep(char* to, const char* from, size_t n) {
    if (n == 4) {
        std::memcpy(to, from, 4);
    } else {
        std::memcpy(to, from, n);
    }
}

bool faultArmed(FileStep kind) { return faults::gFaults.armed[static_cast<size_t>(kind)].nth != 0; }

// The step counting of beginStep for a step that cannot fail.
inline void countPlainStep(FileStep kind) { ++faults::gFaults.done[static_cast<size_t>(kind)]; }

// A read step that the buffer cannot serve at once, or that must fail.
[[gnu::noinline]] size_t readBlockSlow(ByteFile& f, void* buffer, size_t count) {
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
            if (int err = files::fillBuffer(*of)) {
                files::fail(err);
                break;
            }
            if (of->len == 0) break;
        }
        size_t n = std::min(count - done, of->len - of->pos);
        copyStep(out + done, of->buffer.data() + of->pos, n);
        of->pos += n;
        done += n;
    }
    return done;
}

// A write step that does not fit the buffer, or that must fail.
[[gnu::noinline]] size_t writeBlockSlow(ByteFile& f, const void* buffer, size_t count) {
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
    if (of->len + count > of->buffer.size() && !files::flushOut(*of, false)) return 0;
    if (count >= of->buffer.size()) {
        size_t put = 0;
        if (int err = of->file->write(buffer, count, put)) {
            of->failure = err;
            files::fail(err);
        }
        return put;
    }
    copyStep(of->buffer.data() + of->len, static_cast<const char*>(buffer), count);
    of->len += count;
    return count;
}

}  // namespace

void openBytesRead(ByteFile& f, std::string_view path) {
    files::closeBeforeReopen(f.file);
    f.file = files::openStep(path, OpenMode::read, OpenFile::Use::bytesIn, kByteBuffer);
}

void createBytes(ByteFile& f, std::string_view path) {
    files::closeBeforeReopen(f.file);
    f.file = files::openStep(path, OpenMode::create, OpenFile::Use::bytesOut, kByteBuffer);
}

// The common case, a step the buffer serves, stays small so that a copy of
// 4 bytes per call costs a few instructions per step.
size_t readBlock(ByteFile& f, void* buffer, size_t count) {
    OpenFile* of = f.file.get();
    if (of != nullptr && of->use == OpenFile::Use::bytesIn && count <= of->len - of->pos &&
        of->failure == 0 && !faultArmed(FileStep::read)) {
        countPlainStep(FileStep::read);
        copyStep(static_cast<char*>(buffer), of->buffer.data() + of->pos, count);
        of->pos += count;
        return count;
    }
    return readBlockSlow(f, buffer, count);
}

size_t writeBlock(ByteFile& f, const void* buffer, size_t count) {
    OpenFile* of = f.file.get();
    if (of != nullptr && of->use == OpenFile::Use::bytesOut && count < of->buffer.size() - of->len &&
        of->failure == 0 && !faultArmed(FileStep::write)) {
        countPlainStep(FileStep::write);
        copyStep(of->buffer.data() + of->len, static_cast<const char*>(buffer), count);
        of->len += count;
        return count;
    }
    return writeBlockSlow(f, buffer, count);
}

void closeBytes(ByteFile& f) { files::closeStep(f.file, false); }

}  // namespace platform
