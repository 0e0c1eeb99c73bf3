// The set-up of drives, working directory, CD-ROM letter and heap of a host
// run, and what it learnt about them.
#include "platform/Machine.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>

#include "platform/ImageVolume.h"
#include "platform/Internal.h"
#include "platform/Unreached.h"
#include "platform/base/Internal.h"
#include "platform/console/Internal.h"
#include "platform/files/FileSystem.h"
#include "platform/host/HostVolume.h"

namespace platform {

namespace {

MachineFacts gMachine;

// "3 MiB", "640 KiB": sizes of volumes, rounded down.
std::string sizeText(uint64_t bytes) {
    if (bytes >= (uint64_t{1} << 30) * 10) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (uint64_t{1} << 20) * 10) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes >> 10) + " KiB";
}

std::string absolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string folderLine(char letter, const std::string& hostRoot) {
    bool writable = ::access(hostRoot.c_str(), W_OK) == 0;
    return std::string(1, letter) + ": host folder " + hostRoot +
           (writable ? "" : ", read-only (the folder may not be written)");
}

std::string takeBackText(const ImageFacts& facts) {
    if (!facts.overlay.empty())
        return ", only read: the writes go to the new qcow2 overlay " +
               std::filesystem::path(facts.overlay).lexically_normal().string();
    if (facts.readOnly) return ", read-only";
    return facts.snapshot ? ", read-write, under a snapshot taken at start" : ", read-write";
}

std::string imageLine(char letter, const ImageFacts& facts) {
    std::string where = facts.partition == 0
                            ? "the whole"
                            : "partition " + std::to_string(facts.partition) + " of the";
    return std::string(1, letter) + ": " + facts.fatType + " volume of " +
           sizeText(facts.volumeBytes) + ", " + where + " " + facts.container + " " +
           absolutePath(facts.file) + takeBackText(facts);
}

// True when directory inner is outer or lies below it (both canonical).
bool holds(const std::string& outer, const std::string& inner) {
    if (outer == "/") return true;
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
            inner[outer.size()] == '/');
}

// Opens one drive; hostRoot is set for a host folder, line says what it is.
std::unique_ptr<Volume> openDrive(const DriveMapping& drive, const ImageTakeBack& takeBack,
                                  std::string& problem, std::string& hostRoot, std::string& line,
                                  MachineFacts::DriveSource& source) {
    source.letter = drive.letter;
    struct stat st {};
    bool exists = ::stat(drive.hostPath.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode) && (takeBack.snapshot || !takeBack.overlay.empty())) {
        std::string what =
            std::string(1, drive.letter) + ": is the host folder " + absolutePath(drive.hostPath);
        problem = takeBack.overlay.empty()
                      ? "--snapshot: " + what +
                            ", which no snapshot can take back (give only disk images)"
                      : "--overlay " + std::string(1, drive.letter) + "=" + takeBack.overlay +
                            ": " + what + "; an overlay needs a disk image";
        return nullptr;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        std::unique_ptr<host::HostVolume> volume = host::openHostVolume(drive.hostPath, problem);
        if (volume) {
            hostRoot = volume->hostRoot();
            line = folderLine(drive.letter, hostRoot);
            source.hostFolder = hostRoot;
        }
        return volume;
    }
    // Anything else may be a disk image, perhaps with a partition suffix.
    ImageFacts facts;
    std::unique_ptr<Volume> image = openImageVolume(drive.hostPath, problem, &facts, takeBack);
    if (image) {
        line = imageLine(drive.letter, facts);
        source.imageFile = absolutePath(facts.file);
        source.partition = facts.partition;
    }
    if (!image && problem.empty()) {
        problem = drive.hostPath + (exists ? ": not a directory or disk image"
                                           : ": no such directory or disk image");
    }
    return image;
}

}  // namespace

namespace internal {

std::unique_ptr<Volume> openFolderVolume(const std::string& hostPath, std::string& problem,
                                         std::string* root) {
    std::unique_ptr<host::HostVolume> volume = host::openHostVolume(hostPath, problem);
    if (volume && root != nullptr) *root = volume->hostRoot();
    return volume;
}

}  // namespace internal

std::optional<char> driveLetter(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
    return c;
}

namespace {

// Opens what setup names; a dry run makes no snapshot and no overlay.
std::string openMachine(const MachineSetup& setup, bool dryRun, bool quiet = false) {
    // Blocks of a wide folder's listing come from the host and go back to it
    // when freed: otherwise each thread's heap keeps the largest it ever saw.
    ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    // By default every thread that allocates gets a heap of its own, and
    // the pages each one touched stay resident: with the read-ahead's
    // workers that is most of a wide walk's peak. One heap would make the
    // workers queue on its lock; two cost no measurable time.
    ::mallopt(M_ARENA_MAX, 2);
    std::string problem;
    std::string workPath = setup.workingDirectory.empty() ? "." : setup.workingDirectory;
    std::unique_ptr<host::HostVolume> working = host::openHostVolume(workPath, problem);
    if (!working) return "working directory " + problem;
    std::vector<DriveMapping> drives = setup.drives;
    if (drives.empty()) drives.push_back(DriveMapping{'C', workPath});
    takeImageNotes();  // what an earlier machine's images left unsaid
    std::array<std::unique_ptr<Volume>, 26> opened{};
    std::array<std::string, 26> lines{};
    std::array<MachineFacts::DriveSource, 26> sources{};
    std::optional<char> current;
    size_t currentDepth = 0;
    for (DriveMapping drive : drives) {
        std::optional<char> letter = driveLetter(drive.letter);
        if (!letter) return std::string("drive letter '") + drive.letter + "' is not A to Z";
        drive.letter = *letter;
        std::string hostRoot;
        // The overlay is a way of taking the session back of its own.
        auto overlay = setup.overlays.find(drive.letter);
        ImageTakeBack takeBack{setup.snapshot && overlay == setup.overlays.end(),
                               overlay != setup.overlays.end() ? overlay->second : "", dryRun,
                               quiet};
        std::unique_ptr<Volume> volume = openDrive(
            drive, takeBack, problem, hostRoot, lines[static_cast<size_t>(drive.letter - 'A')],
            sources[static_cast<size_t>(drive.letter - 'A')]);
        if (!volume) {
            opened = {};  // closed before the notes they leave are dropped
            takeImageNotes();
            return problem;
        }
        if (!hostRoot.empty() && holds(hostRoot, working->hostRoot()) &&
            (!current || hostRoot.size() > currentDepth)) {
            current = drive.letter;
            currentDepth = hostRoot.size();
        }
        opened[static_cast<size_t>(drive.letter - 'A')] = std::move(volume);
    }
    beginImageSession();
    gMachine = MachineFacts{};
    gMachine.startNotes = takeImageNotes();
    gMachine.drivesGiven = !setup.drives.empty();
    gMachine.workingFolder = working->hostRoot();
    gMachine.cdrom = setup.cdromDrive;
    for (size_t i = 0; i < opened.size(); ++i) {
        if (opened[i]) {
            gMachine.driveLines.push_back(lines[i]);
            gMachine.driveSources.push_back(sources[i]);
        }
        files::mountDrive(static_cast<char>('A' + i), std::move(opened[i]));
    }
    files::mountWorkingDirectory(std::move(working), current);
    std::string installed = files::installedDataFolder(setup.installedFolder);
    std::string noFolder;
    files::mountInstalledData(installed.empty() ? nullptr
                                                : internal::openFolderVolume(installed, noFolder));
    files::setCdromDrive(setup.cdromDrive);
    internal::setHeapSize(setup.heapBytes);
    return {};
}

}  // namespace

std::string openDrives(const MachineSetup& setup) {
    return openMachine(setup, true);
}

std::string startMachine(const MachineSetup& setup) {
    // Every refusal comes before anything is made: a snapshot taken of one
    // drive and deleted again when the next is refused still changes its
    // image file.
    if (setup.snapshot || !setup.overlays.empty()) {
        std::string refused = openMachine(setup, true, true);
        files::resetFiles();
        takeImageNotes();
        if (!refused.empty()) return refused;
    }
    std::string problem = openMachine(setup, false);
    if (!problem.empty()) return problem;
    for (const std::string& note : gMachine.startNotes) std::fprintf(stderr, "%s\n", note.c_str());
    std::fflush(stderr);
    internal::startConsole();
    return problem;
}

std::vector<std::string> closeDrives() {
    files::resetFiles();
    return takeImageNotes();
}

const MachineFacts& machineFacts() {
    return gMachine;
}

void noteNoInstallationFound() {
    gMachine.noInstallation = true;
}

void resetMachine() {
    gMachine = MachineFacts{};
    files::resetInstalledData();
    files::resetFiles();
    host::resetHostState();
    internal::resetConsole();
    internal::resetClock();
    internal::resetProgramSize();
    internal::setHeapSize(0);
    internal::resetWorkDone();
    resetImageDrives();
    resetUnreachedNotes();
}

std::optional<char> firstCdromDrive() {
    return files::cdromDrive();
}

}  // namespace platform
