/*
 * Turns the command line into an Outcome with a machine set-up, and words the texts around a
 * session: usage, version, drive listing and the hint when no installation was found.
 * parseCommandLine passes option values to applyOption but holds overlays back until every drive
 * is known. These helpers return an error text, empty on success, and the first error ends the
 * reading. printDrives opens the drives itself and resets the machine on both of its ways out,
 * while hintAfterRun opens none and works from the facts of the run.
 */
#include "Arguments.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "common/Settings.h"
#include "discovery/SystemList.h"
#include "discovery/TreeWalk.h"
#include "platform/Unreached.h"

namespace arguments {

namespace {

// The tests hold this text to lines of at most 79 characters, each ended by a newline, and look up
// spellings such as "--heap BYTES" in it, so a renamed option has to be renamed here too.
constexpr const char* kUsage =
    "Usage: torvenil [--drive X=PATH]... [--cdrom X] [--heap BYTES] [--drives]\n"
    "                [--snapshot] [--overlay X=FILE]... [-h|--help] [-V|--version]\n"
    "                [PATH]\n"
    "\n"
    "  PATH            drive C: is the folder or disk image PATH (suffixes\n"
    "                  allowed), exactly as with --drive C=PATH.\n"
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
    "  --snapshot      take an internal snapshot of every writable drive (all\n"
    "                  qcow2 images) before the session, so that qemu-img\n"
    "                  snapshot -a can take the whole session back.\n"
    "  --overlay X=FILE\n"
    "                  the image of drive X: is only read; the session writes\n"
    "                  to the new qcow2 FILE on top of it (qemu-img commit FILE\n"
    "                  keeps the changes, deleting FILE drops them).\n"
    "  -h, --help      print this text.\n"
    "  -V, --version   print the version.\n"
    "\n"
    "The shell keeps torvenil.os, torvenil.log and torvenil.his in the current\n"
    "directory. See man torvenil.\n";

// Only a text of exactly one character gets as far as text[0]; the length test turns away "CC" and
// also the empty text, which has no first character to read. A lower-case letter comes back as its
// capital, so letters can be compared directly later on.
std::optional<char> driveLetter(std::string_view text) {
    if (text.size() != 1) return std::nullopt;
    return platform::driveLetter(text[0]);
}

// Takes plain decimal digits only: a sign or a suffix as in "12k" gives no value. Zero is a valid
// result here, from "000" as well; applyOption is what refuses it.
std::optional<int64_t> byteCount(std::string_view text) {
    // Eighteen digits come to at most 999999999999999999, below the int64_t limit of about 9.2e18,
    // so the sum below cannot overflow. Leading zeros count towards the eighteen.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// --overlay X=FILE: the drive X was given (before or after) with --drive;
// returns an error text. Applied once every --drive is known.
std::string applyOverlay(std::string_view value, platform::MachineSetup& setup) {
    // Only the first '=' divides the value, so FILE may contain more of them: "d=/o/x=y.qcow2"
    // gives D and "/o/x=y.qcow2". Without any '=' substr takes the whole value, and the npos test
    // comes before eq + 1 is used.
    size_t eq = value.find('=');
    std::optional<char> letter = driveLetter(value.substr(0, eq));
    if (eq == std::string_view::npos || !letter || eq + 1 == value.size()) {
        return "--overlay needs X=FILE with a drive letter X from A to Z and the new overlay "
               "FILE, not '" +
               std::string(value) + "'";
    }
    for (const platform::DriveMapping& d : setup.drives) {
        if (d.letter != *letter) continue;
        // emplace leaves an existing entry alone and reports false, which is how a second overlay
        // for the same letter is noticed.
        if (!setup.overlays.emplace(*letter, value.substr(eq + 1)).second)
            return std::string("--overlay: drive ") + *letter + ": is given twice";
        return {};
    }
    return "--overlay " + std::string(value) + ": drive " + *letter + ": is not given with --drive";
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
        // "C=" has its '=' at 1 and a size of 2, so an empty PATH gets a message of its own and
        // does not reach the drive list.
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
        // Unlike --drive, a repeated --cdrom or --heap is no error: the later value replaces the
        // earlier one.
        setup.cdromDrive = letter;
        return {};
    }
    // Any other name is read as --heap. That holds because parseCommandLine passes on only names
    // that takesValue knows and takes out --overlay with its value beforehand; a new option with a
    // value needs its own branch above this line.
    std::optional<int64_t> bytes = byteCount(value);
    if (!bytes) return "--heap needs a number of bytes, not '" + std::string(value) + "'";
    // 0 would quietly mean the default size, which is not what was asked for.
    if (*bytes == 0) return "--heap needs at least 1 byte, not '" + std::string(value) + "'";
    setup.heapBytes = *bytes;
    return {};
}

// "folder /srv/win98", "partition 2 of image /srv/disk.img".
std::string sourceText(const platform::MachineFacts::DriveSource& drive) {
    if (drive.imageFile.empty()) return "folder " + drive.hostFolder;
    // Partition 0 stands for an image that is named without a partition number.
    if (drive.partition == 0) return "image " + drive.imageFile;
    return "partition " + std::to_string(drive.partition) + " of image " + drive.imageFile;
}

// Where an installation lies that the search on drive cannot reach: in the
// host folder above its root, or too deep for a DOS path; empty when
// neither holds one.
std::string unreachedNote(const platform::MachineFacts::DriveSource& drive,
                          const std::string& letter) {
    auto marks = [](const platform::SearchEntry& e) {
        return discovery::isInstallationMarker(e.name);
    };
    // Each part begins with "; " because hintAfterRun appends the note straight to its sentence.
    std::string note;
    // A drive without a host folder, such as one on an image, has nothing above its root to look
    // in.
    if (!drive.hostFolder.empty()) {
        std::string above = platform::parentFolderHolding(drive.hostFolder, marks);
        if (!above.empty()) {
            note += "; the folder above " + letter + "'s root holds one: try --drive " +
                    std::string(1, drive.letter) + "=" + above;
        }
    }
    // Both tests read a folder's attribute byte and an entry's name only.
    std::string deep = platform::folderBeyondReach(drive.letter, discovery::isSubdirectory, marks,
                                                   platform::SearchReads::namesAndKinds);
    if (!deep.empty()) {
        note += "; " + deep + " holds one, deeper than the " +
                std::to_string(platform::files::kMaxDosPath) + " characters a DOS path can reach";
    }
    return note;
}

// --overlay is listed although applyOption has no branch for it: as the last argument it has no
// value, misses its own branch in parseCommandLine and so ends at "needs a value" and not at
// "unknown option".
bool takesValue(std::string_view name) {
    return name == "--drive" || name == "--cdrom" || name == "--heap" || name == "--overlay";
}

}  // namespace

// Help and version are only remembered while reading, so an error elsewhere on the line still
// wins: "--help --bad" prints the error and exits with 2. Help goes before version, and either one
// replaces the listDrives that --drives had set.
Outcome parseCommandLine(int argc, const char* const* argv) {
    Outcome outcome;
    std::string error;
    bool help = false, version = false;
    std::vector<std::string> overlays;  // applied once every drive is known
    for (int i = 1; i < argc && error.empty(); ++i) {
        std::string_view arg = argv[i];
        // Without '=' name is the whole argument, so name.size() < arg.size() below means that a
        // value is attached. "--drive=D=/x" splits into --drive and D=/x.
        std::string_view name = arg.substr(0, arg.find('='));
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--drives") {
            outcome.kind = Outcome::Kind::listDrives;
        } else if (arg == "--version" || arg == "-V") {
            version = true;
        } else if (arg == "--snapshot") {
            outcome.setup.snapshot = true;
        } else if ((name == "--overlay" && name.size() < arg.size()) ||
                   (arg == "--overlay" && i + 1 < argc)) {
            // Only the chosen side of the ?: is evaluated, so i moves on just when the value is
            // the next argument.
            overlays.emplace_back(name.size() < arg.size() ? arg.substr(name.size() + 1)
                                                           : std::string_view(argv[++i]));
        } else if (!arg.empty() && arg[0] != '-') {
            // A bare path is what most users try first; it is drive C:.
            error = applyOption("--drive", "C=" + std::string(arg), outcome.setup);
        } else if (takesValue(name) && name.size() < arg.size()) {
            error = applyOption(name, arg.substr(name.size() + 1), outcome.setup);
        } else if (takesValue(arg)) {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
            } else {
                // The next argument is taken as the value whatever it looks like: "--heap -5"
                // fails as a bad number, not as an unknown option.
                error = applyOption(arg, argv[++i], outcome.setup);
            }
        } else {
            // An empty argument ends here too, since the bare-path branch asks for a first
            // character.
            error = "unknown option '" + std::string(arg) + "' (try --help)";
        }
    }
    for (size_t i = 0; i < overlays.size() && error.empty(); ++i)
        error = applyOverlay(overlays[i], outcome.setup);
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
    // text is complete by now, so nothing is read through machine after the reset.
    platform::resetMachine();
    std::fputs(text.c_str(), stdout);
    return 0;
}

std::string hintAfterRun() {
    const platform::MachineFacts& machine = platform::machineFacts();
    if (!machine.noInstallation) return {};
    // searchEnd is the first letter the search no longer visits. With the CD-ROM drive at E: it is
    // 'E', so C: and D: count as searched and A: goes to unsearched.
    char searchEnd = discovery::scanEndDriveFor(platform::firstCdromDrive().value_or('A'));
    std::string searched, unsearched, notes;
    for (const platform::MachineFacts::DriveSource& drive : machine.driveSources) {
        std::string letter = std::string(1, drive.letter) + ":";
        if (drive.letter < 'C' || drive.letter >= searchEnd) {
            unsearched += (unsearched.empty() ? "" : ", ") + letter;
            continue;
        }
        searched += (searched.empty() ? "" : ", ") + letter + " (" + sourceText(drive) + ")";
        notes += unreachedNote(drive, letter);
    }
    if (searched.empty()) searched = "any drive";
    // The range ends at searchEnd - 1, for example D: for 'E'. If searchEnd is not above 'C' there
    // is no range to give, and the text names the CD-ROM drive as the reason.
    if (!unsearched.empty()) {
        notes += "; the search does not visit " + unsearched +
                 (searchEnd > 'C' ? std::string(", only C: to ") + char(searchEnd - 1) + ":"
                                  : std::string(", the CD-ROM drive is C:"));
    }
    if (!machine.drivesGiven) {
        return "torvenil: no Windows installation on C:, the current directory " +
               machine.workingFolder + notes +
               "; give the installation's drive as --drive C=PATH, a folder or a disk image"
               " (see --help)";
    }
    return "torvenil: no Windows installation on " + searched + notes;
}

}  // namespace arguments
