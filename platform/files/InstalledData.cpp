#include "platform/files/InstalledData.h"

#include <unistd.h>

#include <climits>
#include <memory>

#include "platform/files/FileSystem.h"
#include "platform/files/OpenFiles.h"

// The build sets this to the path from the installed program's folder to its
// data folder (CMake's bin and data directories), so both move together.
#ifndef TORVENIL_DATA_FROM_PROGRAM
#define TORVENIL_DATA_FROM_PROGRAM "../share/torvenil"
#endif

namespace platform::files {

namespace {

// The help text is small; one buffer holds it whole.
constexpr size_t kInstalledReadBuffer = size_t{16} * 1024;

// Empty when the executable's path cannot be read.
std::string installedDataFolderOfProgram() {
    char target[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (length <= 0) return {};
    std::string program(target, static_cast<size_t>(length));
    size_t slash = program.rfind('/');
    if (slash == std::string::npos) return {};
    return program.substr(0, slash + 1) + TORVENIL_DATA_FROM_PROGRAM;
}

}  // namespace

std::string installedDataFolder(const std::optional<std::string>& folder) {
    return folder ? *folder : installedDataFolderOfProgram();
}

void mountInstalledData(std::unique_ptr<Volume> folder) {
    gFiles.installed = std::move(folder);
}

void resetInstalledData() {
    gFiles.installed.reset();
}

bool installedFileExists(std::string_view name) {
    if (!gFiles.installed) return false;
    std::unique_ptr<VolumeFile> file;
    if (gFiles.installed->open(PathParts{std::string(name)}, OpenMode::read, file) != 0)
        return false;
    file->close();
    return true;
}

void openInstalledTextRead(TextFile& f, std::string_view name) {
    files::closeBeforeReopen(f.file);
    f.file = files::openStepOn(gFiles.installed.get(), PathParts{std::string(name)}, OpenMode::read,
                               OpenFile::Use::textIn, kInstalledReadBuffer);
}

}  // namespace platform::files
