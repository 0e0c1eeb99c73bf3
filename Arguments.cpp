#include "Arguments.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "shell/Settings.h"

namespace arguments {

namespace {

constexpr const char* kUsage =
    "Usage: torvenil [--drive X=PATH]... [--cdrom X] [--heap BYTES] [--drives]\n"
    "                [--help] [--version]\n"
    "\n"
    "  --drive X=PATH  drive X: is the host directory (or FAT disk image) PATH;\n"
    "                  repeatable, each letter once. Without any, C: is the\n"
    "                  current directory. An image may be a FAT volume, an\n"
    "                  MBR or GPT disk (512- to 4096-byte sectors), a fixed\n"
    "                  VHD, or qcow2, VDI, VMDK, dynamic VHD or VHDX (through\n"
    "                  qemu-nbd); its PATH may end in :pN (partition N) and\n"
    "                  :ro (read-only).\n"
    "  --cdrom X       report X: as the first CD-ROM drive.\n"
    "  --heap BYTES    size of the emulated DOS heap.\n"
    "  --drives        print which host folder or image each drive letter is,\n"
    "                  and exit without starting the shell.\n"
    "  --help          print this text.\n"
    "  --version       print the version.\n"
    "\n"
    "The shell keeps torvenil.os, torvenil.log and torvenil.his in the current\n"
    "directory. See man torvenil.\n";

std::optional<char> driveLetter(std::string_view text) {
    if (text.size() != 1) return std::nullopt;
    return platform::driveLetter(text[0]);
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
std::string applyOption(std::string_view name, std::string_view value,
                        platform::MachineSetup& setup) {
    if (name == "--drive") {
        size_t eq = value.find('=');
        std::optional<char> letter = driveLetter(value.substr(0, eq));
        if (eq == std::string_view::npos || !letter) {
            return "--drive needs X=PATH with a drive letter X from A to Z, not '" +
                   std::string(value) + "'";
        }
        if (eq + 1 == value.size())
            return "--drive " + std::string(value) + ": the PATH is missing";
        for (const platform::DriveMapping& d : setup.drives) {
            if (d.letter == *letter)
                return std::string("--drive: drive ") + *letter + ": is given twice";
        }
        setup.drives.push_back(platform::DriveMapping{*letter, std::string(value.substr(eq + 1))});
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

}  // namespace

Outcome parseCommandLine(int argc, const char* const* argv) {
    Outcome outcome;
    std::string error;
    bool help = false, version = false;
    for (int i = 1; i < argc && error.empty(); ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg.substr(0, arg.find('='));
        if (arg == "--help") {
            help = true;
        } else if (arg == "--drives") {
            outcome.kind = Outcome::Kind::listDrives;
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
        outcome.kind = Outcome::Kind::exitNow;
        outcome.exitCode = 2;
    } else if (help || version) {
        if (help) {
            std::fputs(kUsage, stdout);
        } else {
            std::printf("torvenil %d.%02d\n", settings::kVersionMajor, settings::kVersionMinor);
        }
        outcome.kind = Outcome::Kind::exitNow;
        outcome.exitCode = 0;
    }
    return outcome;
}

int printDrives(const platform::MachineSetup& setup) {
    std::string problem = platform::openDrives(setup);
    if (!problem.empty()) {
        std::fprintf(stderr, "torvenil: %s\n", problem.c_str());
        platform::resetMachine();
        return 2;
    }
    const platform::MachineFacts& machine = platform::machineFacts();
    std::string text;
    for (const std::string& line : machine.driveLines) text += line + "\n";
    text += std::string("working folder (") + settings::kSystemListFile + ", " +
            settings::kLogFile + ", " + settings::kHistoryFile + "): " + machine.workingFolder +
            "\n";
    if (machine.cdrom) text += std::string("CD-ROM drive: ") + *machine.cdrom + ":\n";
    platform::resetMachine();
    std::fputs(text.c_str(), stdout);
    return 0;
}

std::string hintAfterRun() {
    const platform::MachineFacts& machine = platform::machineFacts();
    if (!machine.noInstallation || machine.drivesGiven) return {};
    return "torvenil: no Windows installation on C:, the current directory " +
           machine.workingFolder +
           "; give the installation's drive as --drive C=PATH, a folder or a disk image"
           " (see --help)";
}

}  // namespace arguments
