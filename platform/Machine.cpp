// The command line of a host run and the set-up of drives, CD-ROM letter and
// heap from it.
#include "platform/Machine.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/HostVolume.h"
#include "platform/ImageVolume.h"
#include "platform/Internal.h"
#include "shell/Settings.h"

namespace platform {

namespace {

constexpr const char* kUsage =
    "Usage: torvenil [--drive X=PATH]... [--cdrom X] [--heap BYTES] [--drives]\n"
    "                [--help] [--version]\n"
    "\n"
    "  --drive X=PATH  drive X: is the host directory (or FAT disk image) PATH;\n"
    "                  repeatable, each letter once. Without any, C: is the\n"
    "                  current directory. An image PATH may end in :pN\n"
    "                  (partition N) and :ro (read-only).\n"
    "  --cdrom X       report X: as the first CD-ROM drive.\n"
    "  --heap BYTES    size of the emulated DOS heap.\n"
    "  --drives        print which host folder or image each drive letter is,\n"
    "                  and exit without starting the shell.\n"
    "  --help          print this text.\n"
    "  --version       print the version.\n"
    "\n"
    "The shell keeps torvenil.os, torvenil.log and torvenil.his in the current\n"
    "directory. See man torvenil.\n";

// What the run learnt about its drives, for --drives and the hint after it.
struct MachineRecord {
    bool drivesGiven = false;
    std::vector<std::string> driveLines;  // in letter order
    std::string workingFolder;            // absolute host path
    std::optional<char> cdrom;
    bool noInstallation = false;
};

MachineRecord gMachine;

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

std::string imageLine(char letter, const ImageFacts& facts) {
    std::string where = facts.partition == 0
                            ? "the whole"
                            : "partition " + std::to_string(facts.partition) + " of the";
    return std::string(1, letter) + ": " + facts.fatType + " volume of " +
           sizeText(facts.volumeBytes) + ", " + where + " " + facts.container + " " +
           absolutePath(facts.file) + (facts.readOnly ? ", read-only" : ", read-write");
}

std::optional<char> driveLetter(std::string_view text) {
    if (text.size() != 1) return std::nullopt;
    char c = text[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
    return c;
}

std::optional<int64_t> byteCount(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Applies one option with its value to setup; returns an error text.
std::string applyOption(std::string_view name, std::string_view value, MachineSetup& setup) {
    if (name == "--drive") {
        size_t eq = value.find('=');
        std::optional<char> letter = driveLetter(value.substr(0, eq));
        if (eq == std::string_view::npos || !letter) {
            return "--drive needs X=PATH with a drive letter X from A to Z, not '" +
                   std::string(value) + "'";
        }
        if (eq + 1 == value.size())
            return "--drive " + std::string(value) + ": the PATH is missing";
        for (const DriveMapping& d : setup.drives) {
            if (d.letter == *letter)
                return std::string("--drive: drive ") + *letter + ": is given twice";
        }
        setup.drives.push_back(DriveMapping{*letter, std::string(value.substr(eq + 1))});
        return {};
    }
    if (name == "--cdrom") {
        std::optional<char> letter = driveLetter(value);
        if (!letter)
            return "--cdrom needs a drive letter from A to Z, not '" + std::string(value) + "'";
        setup.cdromDrive = letter;
        return {};
    }
    std::optional<int64_t> bytes = byteCount(value);
    if (!bytes) return "--heap needs a number of bytes, not '" + std::string(value) + "'";
    setup.heapBytes = *bytes;
    return {};
}

bool takesValue(std::string_view name) {
    return name == "--drive" || name == "--cdrom" || name == "--heap";
}

// True when directory inner is outer or lies below it (both canonical).
bool holds(const std::string& outer, const std::string& inner) {
    if (outer == "/") return true;
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
            inner[outer.size()] == '/');
}

// Opens one drive; hostRoot is set for a host folder, line says what it is.
std::unique_ptr<Volume> openDrive(const DriveMapping& drive, std::string& problem,
                                  std::string& hostRoot, std::string& line) {
    struct stat st {};
    bool exists = ::stat(drive.hostPath.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        std::unique_ptr<HostVolume> volume = openHostVolume(drive.hostPath, problem);
        if (volume) {
            hostRoot = volume->hostRoot();
            line = folderLine(drive.letter, hostRoot);
        }
        return volume;
    }
    // Anything else may be a disk image, perhaps with a partition suffix.
    ImageFacts facts;
    std::unique_ptr<Volume> image = openImageVolume(drive.hostPath, problem, &facts);
    if (image) line = imageLine(drive.letter, facts);
    if (!image && problem.empty()) {
        problem = drive.hostPath + (exists ? ": not a directory or disk image"
                                           : ": no such directory or disk image");
    }
    return image;
}

}  // namespace

CommandLineOutcome parseCommandLine(int argc, const char* const* argv) {
    CommandLineOutcome outcome;
    std::string error;
    bool help = false, version = false;
    for (int i = 1; i < argc && error.empty(); ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg.substr(0, arg.find('='));
        if (arg == "--help") {
            help = true;
        } else if (arg == "--drives") {
            outcome.kind = CommandLineOutcome::Kind::listDrives;
        } else if (arg == "--version") {
            version = true;
        } else if (takesValue(name) && name.size() < arg.size()) {
            error = applyOption(name, arg.substr(name.size() + 1), outcome.setup);
        } else if (takesValue(arg)) {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
            } else {
                error = applyOption(arg, argv[++i], outcome.setup);
            }
        } else {
            error = "unknown option '" + std::string(arg) + "' (try --help)";
        }
    }
    if (!error.empty()) {
        std::fprintf(stderr, "torvenil: %s\n", error.c_str());
        outcome.kind = CommandLineOutcome::Kind::exitNow;
        outcome.exitCode = 2;
    } else if (help || version) {
        if (help) {
            std::fputs(kUsage, stdout);
        } else {
            std::printf("torvenil %d.%02d\n", settings::kVersionMajor, settings::kVersionMinor);
        }
        outcome.kind = CommandLineOutcome::Kind::exitNow;
        outcome.exitCode = 0;
    }
    return outcome;
}

namespace {

// Everything startMachine does but taking the console.
std::string mountMachine(const MachineSetup& setup) {
    // Blocks of a wide folder's listing come from the host and go back to it
    // when freed: otherwise each thread's heap keeps the largest it ever saw.
    ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    std::string problem;
    std::string workPath = setup.workingDirectory.empty() ? "." : setup.workingDirectory;
    std::unique_ptr<HostVolume> working = openHostVolume(workPath, problem);
    if (!working) return "working directory " + problem;
    std::vector<DriveMapping> drives = setup.drives;
    if (drives.empty()) drives.push_back(DriveMapping{'C', workPath});
    std::array<std::unique_ptr<Volume>, 26> opened{};
    std::array<std::string, 26> lines{};
    std::optional<char> current;
    size_t currentDepth = 0;
    for (DriveMapping drive : drives) {
        std::optional<char> letter = driveLetter(std::string_view(&drive.letter, 1));
        if (!letter) return std::string("drive letter '") + drive.letter + "' is not A to Z";
        drive.letter = *letter;
        std::string hostRoot;
        std::unique_ptr<Volume> volume =
            openDrive(drive, problem, hostRoot, lines[static_cast<size_t>(drive.letter - 'A')]);
        if (!volume) return problem;
        if (!hostRoot.empty() && holds(hostRoot, working->hostRoot()) &&
            (!current || hostRoot.size() > currentDepth)) {
            current = drive.letter;
            currentDepth = hostRoot.size();
        }
        opened[static_cast<size_t>(drive.letter - 'A')] = std::move(volume);
    }
    gMachine = MachineRecord{};
    gMachine.drivesGiven = !setup.drives.empty();
    gMachine.workingFolder = working->hostRoot();
    gMachine.cdrom = setup.cdromDrive;
    for (size_t i = 0; i < opened.size(); ++i) {
        if (opened[i]) gMachine.driveLines.push_back(lines[i]);
        files::mountDrive(static_cast<char>('A' + i), std::move(opened[i]));
    }
    files::mountWorkingDirectory(std::move(working), current);
    internal::mountInstalledData(setup.installedFolder);
    files::setCdromDrive(setup.cdromDrive);
    internal::setHeapSize(setup.heapBytes);
    return {};
}

}  // namespace

std::string startMachine(const MachineSetup& setup) {
    std::string problem = mountMachine(setup);
    if (problem.empty()) internal::startConsole();
    return problem;
}

int printDrives(const MachineSetup& setup) {
    std::string problem = mountMachine(setup);
    if (!problem.empty()) {
        std::fprintf(stderr, "torvenil: %s\n", problem.c_str());
        resetMachine();
        return 2;
    }
    std::string text;
    for (const std::string& line : gMachine.driveLines) text += line + "\n";
    text += "working folder (torvenil.os, torvenil.log, torvenil.his): " + gMachine.workingFolder +
            "\n";
    if (gMachine.cdrom) text += std::string("CD-ROM drive: ") + *gMachine.cdrom + ":\n";
    resetMachine();
    std::fputs(text.c_str(), stdout);
    return 0;
}

void noteNoInstallationFound() {
    gMachine.noInstallation = true;
}

std::string hintAfterRun() {
    if (!gMachine.noInstallation || gMachine.drivesGiven) return {};
    return "torvenil: no Windows installation on C:, the current directory " +
           gMachine.workingFolder +
           "; give the installation's drive as --drive C=PATH, a folder or a disk image"
           " (see --help)";
}

void resetMachine() {
    gMachine = MachineRecord{};
    internal::resetInstalledData();
    internal::resetFiles();
    internal::resetConsole();
    internal::resetClock();
    internal::resetProgramSize();
    internal::setHeapSize(0);
    internal::resetWorkDone();
}

std::optional<char> firstCdromDrive() {
    return files::cdromDrive();
}

}  // namespace platform
