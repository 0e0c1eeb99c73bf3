// The file services' own shared record: the drives, the working directory,
// the open search and the installed folder, and the open-file record (the
// pending I/O result is the bottom room's, IoResult.h). Only the platform's
// file sources and the drive openers include this.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Faults.h"
#include "platform/base/TestSeams.h"
#include "platform/base/Volume.h"
#include "platform/files/Files.h"

namespace platform {
class BackgroundIo;
}

namespace platform::files {

// The layer's record of an open file: the volume's file under a buffer.
// Text files and byte files both read ahead and write behind through it, so
// a copy of a few bytes per call costs no host call per step.
struct OpenFile {
    enum class Use { textIn, textOut, bytesIn, bytesOut };
    std::unique_ptr<VolumeFile> file;
    Use use = Use::textIn;
    std::vector<char> buffer;
    size_t pos = 0;        // reading: next byte in buffer
    size_t len = 0;        // reading: bytes in buffer; writing: bytes waiting
    bool hostEnd = false;  // reading: the host file has no more bytes
    int failure = 0;       // the DOS error of a failed host step: nothing more happens
    // Large host byte files: the second buffer and the thread that reads
    // into it or writes out of it meanwhile (ByteFiles.cpp). Last, so that
    // it is gone before the file closes.
    std::vector<char> spare;
    std::shared_ptr<BackgroundIo> background;
};

// The open search (Search.cpp).
struct SearchState {
    SearchEntry found;
    std::vector<VolumeEntry> matches;
    size_t next = 0;
    std::optional<FolderIdentity> folder;
    // The DOS error with which the last findFirst could not read its
    // directory; 0 when it read it (found or not) or the path named nothing.
    int error = 0;
};

// The file services' one mutable record (Files.cpp keeps it).
struct FilesState {
    std::array<std::unique_ptr<Volume>, 26> drives{};
    std::unique_ptr<Volume> working;
    std::optional<char> currentDrive;
    std::optional<char> cdrom;
    SearchState search;
    // The folder of the installed files (InstalledData.cpp); none when the
    // folder is missing.
    std::unique_ptr<Volume> installed;
};
extern FilesState gFiles;

// A volume and the components below its root that a DOS path names.
struct Target {
    Volume* volume = nullptr;
    PathParts parts;
};

// Resolves a DOS path. Returns 0, or 3 when it names a drive that is not
// mapped or is longer than 79 characters (such a path names nothing).
int resolve(std::string_view dosPath, Target& out);
// The volume resolve would give dosPath (nullptr: none), without splitting
// the path into its parts.
Volume* volumeNamedBy(std::string_view dosPath);

// Installs a drive or the working directory; the current drive is where a
// path starting with a backslash goes (none: the working directory).
void mountDrive(char letter, std::unique_ptr<Volume> volume);
void mountWorkingDirectory(std::unique_ptr<Volume> volume, std::optional<char> currentDrive);
void setCdromDrive(std::optional<char> letter);
// Calls visit for every mounted drive and the working directory.
void forEachVolume(const std::function<void(Volume&)>& visit);
std::optional<char> cdromDrive();

// Marks the start of a file step of kind: notes it for the failure place
// and asks the fault seam. Returns the injected host errno, or 0.
inline int beginStep(seams::FileStep kind) {
    gBase.steps.latestKind = static_cast<int>(kind) + 1;
    ++gBase.steps.soFar;
    return faults::countStep(kind);
}
// Counts steps of kind that a copy ran together without a call of their own:
// they cannot fail, so they leave the kind of the latest step as it is.
inline void countStepsTogether(seams::FileStep kind, size_t steps) {
    gBase.steps.soFar += static_cast<uint32_t>(steps);
    faults::countSteps(kind, steps);
}
// Records a failure of the current step as the pending result.
void fail(int dosError);

// Clears the open search (Search.cpp).
void resetSearch();

void resetFiles();  // Files.cpp: drives, search record, result, faults

// InstalledData.cpp: the host folder of the installed files (nullopt: the
// one beside the program; an empty text: none), then mounting the drive
// opened on it (nullptr: there is none), and forgetting it.
std::string installedDataFolder(const std::optional<std::string>& folder);
void mountInstalledData(std::unique_ptr<Volume> folder);
void resetInstalledData();

}  // namespace platform::files
