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

}  // namespace

void openBytesRead(ByteFile& f, std::string_view path) {
    f.file = files::openStep(path, OpenMode::read, OpenFile::Use::bytesIn, kByteBuffer);
}

void createBytes(ByteFile& f, std::string_view path) {
    f.file = files::openStep(path, OpenMode::create, OpenFile::Use::bytesOut, kByteBuffer);
}

size_t readBlock(ByteFile& f, void* buffer, size_t count) {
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
            size_t got = 0;
            of->pos = of->len = 0;
            if (int err = of->file->read(of->buffer.data(), of->buffer.size(), got)) {
                of->failure = err;
                files::fail(err);
                break;
            }
            of->len = got;
            if (got < of->buffer.size()) of->hostEnd = true;
            if (got == 0) break;
        }
        size_t n = std::min(count - done, of->len - of->pos);
        std::memcpy(out + done, of->buffer.data() + of->pos, n);
        of->pos += n;
        done += n;
    }
    return done;
}

size_t writeBlock(ByteFile& f, const void* buffer, size_t count) {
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
    std::memcpy(of->buffer.data() + of->len, buffer, count);
    of->len += count;
    return count;
}

void closeBytes(ByteFile& f) { files::closeStep(f.file, false); }

}  // namespace platform
