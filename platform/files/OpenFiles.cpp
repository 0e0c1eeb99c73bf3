/*
 * Opens files into buffered records and carries each record through refills, flushes and closing.
 * An open passes the fault seam first and then asks the volume, so a record exists only when both
 * worked. From then on the record itself holds the state between calls: a failure stored in it
 * stops later refills and flushes. Errors go to fail as the pending result, except in fillBuffer,
 * which leaves that to its caller.
 */
#include "platform/files/OpenFiles.h"

#include "platform/base/HostErrors.h"
#include "platform/files/Files.h"

namespace platform::files {

using seams::FileStep;

namespace {

// The open step's work once its volume is known; a failure is recorded.
// madeFrom, for a create, makes the file from an identity.
std::shared_ptr<OpenFile> openOn(Volume& volume, const PathParts& parts, OpenMode mode,
                                 OpenFile::Use use, size_t bufferSize,
                                 MadeFrom* madeFrom = nullptr) {
    auto record = std::make_shared<OpenFile>();
    // An identity given with any mode but create is ignored, and the plain open runs.
    int err = madeFrom != nullptr && mode == OpenMode::create
                  ? volume.createAs(parts, *madeFrom->identity, madeFrom->takes, record->file,
                                    madeFrom->madeName)
                  : volume.open(parts, mode, record->file);
    if (err != 0) {
        fail(err);
        return nullptr;
    }
    record->use = use;
    record->buffer.resize(bufferSize);
    return record;
}

// Starts an open or create step at the fault seam; false when it failed.
bool beginOpen(OpenMode mode) {
    FileStep kind = mode == OpenMode::create ? FileStep::create : FileStep::open;
    if (int injected = beginStep(kind)) {
        fail(dosErrorFor(injected, kind));
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<OpenFile> openStep(std::string_view path, OpenMode mode, OpenFile::Use use,
                                   size_t bufferSize, MadeFrom* madeFrom) {
    // The step is counted before the path is resolved, so a bad path still uses up a step and an
    // injected error comes ahead of the path's own.
    if (!beginOpen(mode)) return nullptr;
    Target target;
    if (int err = resolve(path, target)) {
        fail(err);
        return nullptr;
    }
    return openOn(*target.volume, target.parts, mode, use, bufferSize, madeFrom);
}

std::shared_ptr<OpenFile> openStepOn(Volume* volume, const PathParts& parts, OpenMode mode,
                                     OpenFile::Use use, size_t bufferSize) {
    if (!beginOpen(mode)) return nullptr;
    if (volume == nullptr) {
        fail(kErrPathNotFound);
        return nullptr;
    }
    return openOn(*volume, parts, mode, use, bufferSize);
}

int fillBuffer(OpenFile& f) {
    f.pos = 0;
    f.len = 0;
    // A volume may deliver fewer bytes than asked before its end (an image
    // volume at a cluster boundary); only a read of nothing is the end.
    while (f.len < f.buffer.size()) {
        size_t got = 0;
        if (int err = f.file->read(f.buffer.data() + f.len, f.buffer.size() - f.len, got)) {
            f.failure = err;
            return err;
        }
        if (got == 0) {
            // With a 16384-byte buffer and reads of 4096, 4096 and 0 bytes, len ends at 8192; the
            // next refill then returns false without counting a read step.
            f.hostEnd = true;
            break;
        }
        f.len += got;
    }
    return 0;
}

bool refill(OpenFile& f) {
    f.pos = 0;
    f.len = 0;
    if (f.failure != 0 || f.hostEnd) return false;
    if (int injected = beginStep(FileStep::read)) {
        f.failure = dosErrorFor(injected, FileStep::read);
        fail(f.failure);
        return false;
    }
    if (int err = fillBuffer(f)) {
        fail(err);
        return false;
    }
    return f.len > 0;
}

bool flushOut(OpenFile& f, bool countsAsStep) {
    if (f.len == 0 || f.failure != 0) return f.failure == 0;
    size_t waiting = f.len;
    // Emptied before the write is tried, so bytes whose write failed are dropped, not tried again
    // by a later flush or close.
    f.len = 0;
    if (countsAsStep) {
        if (int injected = beginStep(FileStep::write)) {
            f.failure = dosErrorFor(injected, FileStep::write);
            fail(f.failure);
            return false;
        }
    }
    size_t put = 0;
    if (int err = f.file->write(f.buffer.data(), waiting, put)) {
        f.failure = err;
        fail(err);
        return false;
    }
    return true;
}

void closeBeforeReopen(std::shared_ptr<OpenFile>& f) {
    if (!f) return;
    bool writing = f->use == OpenFile::Use::textOut || f->use == OpenFile::Use::bytesOut;
    if (writing) flushOut(*f, false);
    fail(f->file->close());
    f.reset();
}

void closeStep(std::shared_ptr<OpenFile>& f, bool flushIsStep) {
    if (!f) {
        // Closing a record that is not open still counts as a close step, and an injected error
        // replaces kErrFileNotOpen.
        if (int injected = beginStep(FileStep::close)) {
            fail(dosErrorFor(injected, FileStep::close));
            return;
        }
        fail(kErrFileNotOpen);
        return;
    }
    bool writing = f->use == OpenFile::Use::textOut || f->use == OpenFile::Use::bytesOut;
    if (writing && flushIsStep) flushOut(*f, true);
    // With flushIsStep the write step is numbered before the close step; otherwise the close step
    // alone is counted, and the waiting bytes go out after it.
    int injected = beginStep(FileStep::close);
    if (writing && !flushIsStep) flushOut(*f, false);
    // The file is closed even when a failure was injected, so the record can be released; the
    // injected error then replaces the close's own result.
    int err = f->file->close();
    if (injected) err = dosErrorFor(injected, FileStep::close);
    f.reset();
    fail(err);
}

}  // namespace platform::files
