#include "folders/LogFile.h"

#include "common/Settings.h"
#include "platform/console/Program.h"
#include "platform/files/Files.h"

namespace folders {

bool isStoredLog(std::string_view bytes) {
    return bytes.substr(0, kStoredLogMark.size()) == kStoredLogMark;
}

std::string shiftLogBytes(std::string_view input, LogShiftDirection direction) {
    std::string out;
    std::string_view body = input;
    int delta = kLogShift;
    // A marked body is the shifted image of a plain text that ended at its
    // own 26: a 26 in it is the shift of a plain byte (0xB7 for the shift
    // used here), and cutting there would lose the rest of the log.
    bool wholeBody = false;
    if (direction == LogShiftDirection::store) {
        out = kStoredLogMark;
        delta = -delta;
    } else if (isStoredLog(input)) {
        body.remove_prefix(kStoredLogMark.size());
        wholeBody = true;
    }
    size_t i = 0;
    do {
        uint8_t b = i < body.size() ? static_cast<uint8_t>(body[i++]) : uint8_t{26};
        out += static_cast<char>(static_cast<uint8_t>(b + delta));
    } while (i < body.size() && (wholeBody || body[i] != platform::files::kCtrlZ));
    return out;
}

namespace {
constexpr size_t kChunk = 512;
}  // namespace

int readWholeFile(std::string_view path, std::string& bytes) {
    platform::files::ByteFile f;
    platform::files::openBytesRead(f, path);
    if (int error = platform::takeIoResult()) return error;
    char chunk[kChunk];
    size_t got;
    while ((got = platform::files::readBlock(f, chunk, kChunk)) > 0) bytes.append(chunk, got);
    int error = platform::takeIoResult();
    platform::files::closeBytes(f);
    int closeError = platform::takeIoResult();
    return error != 0 ? error : closeError;
}

// A disk that took less than it was given is found out by the reading back.
int writeCheckedFile(std::string_view path, std::string_view bytes) {
    platform::files::ByteFile f;
    platform::files::createBytes(f, path);
    if (int error = platform::takeIoResult()) return error;
    int error = 0;
    if (!bytes.empty() &&
        platform::files::writeBlock(f, bytes.data(), bytes.size()) != bytes.size()) {
        error = platform::takeIoResult();
        if (error == 0) error = platform::kErrDiskWrite;
    }
    platform::files::closeBytes(f);
    int closeError = platform::takeIoResult();
    if (error != 0 || closeError != 0) return error != 0 ? error : closeError;
    std::string back;
    if (int readError = readWholeFile(path, back)) return readError;
    return back == bytes ? 0 : platform::kErrDiskWrite;
}

namespace {

void eraseWorkFile() {
    platform::files::eraseFile(settings::kLogWorkFile);
    platform::takeIoResult();
}

// Puts the converted bytes in place of torvenil.log; the first failure.
int replaceLog(std::string_view converted) {
    const char* log = settings::kLogFile;
    const char* work = settings::kLogWorkFile;
    int error = writeCheckedFile(work, converted);
    if (error == 0 && platform::files::fileExistsChecked(log)) platform::files::eraseFile(log);
    if (error == 0) error = platform::takeIoResult();
    if (error != 0) {
        eraseWorkFile();
        return error;
    }
    platform::files::renameFile(work, log);
    error = platform::takeIoResult();
    if (error == 0) return 0;
    // The old log is gone and the work file holds the new one whole: write
    // it under the log's name directly. Should that fail too, the work file
    // stays for the next start-up to take over.
    if (writeCheckedFile(log, converted) == 0) {
        eraseWorkFile();
    } else {
        platform::files::eraseFile(log);
        platform::takeIoResult();
    }
    return error;
}

}  // namespace

void shiftLogFile(LogShiftDirection direction) {
    // A pending failure would make every read look like the end of the file.
    if (platform::ioPending()) return;
    // A hang-up in the middle would leave the work file behind.
    platform::console::EndingSignalsHeld held;
    const char* log = settings::kLogFile;
    const char* work = settings::kLogWorkFile;
    // A search that fails is no missing file: taken for one, it would leave
    // the log unread, and the exit save would write over it.
    bool logThere = platform::files::fileExistsChecked(log);
    bool workThere = platform::files::fileExistsChecked(work);
    if (int error = platform::takeIoResult()) platform::console::runtimeError(error);
    if (!logThere) {
        // Only a conversion that lost its rename leaves the work file alone,
        // and it was complete before the log was deleted.
        if (!workThere) return;
        platform::files::renameFile(work, log);
        if (int error = platform::takeIoResult()) platform::console::runtimeError(error);
    } else if (workThere) {
        // Beside a log, a work file is what a killed run left of a
        // conversion that had not yet touched the log.
        eraseWorkFile();
    }
    std::string input;
    if (int error = readWholeFile(log, input)) platform::console::runtimeError(error);
    bool stored = isStoredLog(input);
    if (stored == (direction == LogShiftDirection::store)) return;
    if (int error = replaceLog(shiftLogBytes(input, direction)))
        platform::console::runtimeError(error);
}

void storeLogText(std::string_view plain) {
    platform::console::EndingSignalsHeld held;
    if (int error = replaceLog(shiftLogBytes(plain, LogShiftDirection::store))) {
        platform::console::runtimeError(error);
    }
}

}  // namespace folders
