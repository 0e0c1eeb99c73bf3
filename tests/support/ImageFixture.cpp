/*
 * Builds FAT disk images by running mkfs.fat, sfdisk and mtools through sh, then reads them back
 * with such outside programs for tests to compare. Apart from the tool probe, commands go through
 * shell(), which fixes the environment; shellOutput() adds a check for exit status 0, and
 * peerOutput() the locale and date settings that mdirOf() parses. makeVolume() and makeVolumeAt()
 * return a VolumeAt, which later steps use to find the volume inside its file. The usual order is
 * format, fillWindowsTree(), then the listing functions or fsck(), whose FsckReport judges the
 * printed text.
 */
#include "tests/support/ImageFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "platform/fat/FatVolume.h"

namespace fattest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPeers[] = {"mkfs.fat", "fsck.fat", "mmd",      "mcopy",    "mattrib", "mdir",
                                  "mtype",    "sfdisk",   "qemu-img", "qemu-nbd", "qemu-io"};

// The lines fsck.fat prints about lost clusters and their consequences.
constexpr const char* kLostClusterLines[] = {
    "fsck.fat ",
    "Reclaimed ",
    "Free cluster summary",
    "FATs differ",
    "Using first FAT",
    "Leaving filesystem",
    "Auto-correcting",
    // A session cut short leaves the volume marked for a check.
    "Dirty bit is set",
    "Automatically removing dirty bit",
};

}  // namespace

// The sizes keep the cluster count in the range that defines each FAT type: 8192 / 4 is at most
// 2048, under 4085 for FAT12; 65536 / 4 is at most 16384, under 65525 for FAT16; 81920 / 1 stays
// above 65525 for FAT32 even after the FATs take their share.
const FatKind kFatKinds[3] = {
    {"FAT12", 12, 8192, 4},
    {"FAT16", 16, 65536, 4},
    {"FAT32", 32, 81920, 1},
};

bool havePeerTools() {
    for (const char* tool : kPeers) {
        // The sbin folders are probed by path because std::system() runs with the caller's own
        // PATH, while shell() appends them. The probe fails when the tool is in none of the three
        // places.
        std::string probe = std::string("command -v ") + tool +
                            " >/dev/null 2>&1 || test -x /sbin/" + tool + " || test -x /usr/sbin/" +
                            tool;
        if (std::system(probe.c_str()) != 0) return false;
    }
    return true;
}

// An mtools configuration that sets code page 437 for short names (mtools
// takes 850 by default, and reads the code page only from a file). It lives
// beside the test program, written once and moved into place whole, so that
// test processes running side by side never see half of it.
const std::string& mtoolsConfig() {
    static const std::string path = [] {
        fs::path file = fs::read_symlink("/proc/self/exe").parent_path() / "mtoolsrc-cp437";
        std::string text = "default_codepage=437\n";
        std::ifstream in(file);
        std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (now != text) {
            // The process id keeps two test processes from writing the same part file, and the
            // rename stays within one folder, so it replaces the target in one step.
            std::string part = file.string() + "." + std::to_string(::getpid());
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the part file before the rename.
            std::ofstream(part) << text;
            fs::rename(part, file);
        }
        return file.string();
    }();
    return path;
}

int shell(const std::string& command, std::string* output) {
    // The exports come before command, so a command that exports LC_ALL itself, as peerOutput()
    // and mattribOf() do, overrides the C locale set here.
    std::string full = "export PATH=\"$PATH:/sbin:/usr/sbin\" MTOOLS_SKIP_CHECK=1 MTOOLSRC=" +
                       shq(mtoolsConfig()) + " MTOOLS_NO_VFAT=0 LC_ALL=C; " + command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    std::array<char, 4096> chunk{};
    size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) text.append(chunk.data(), n);
    int status = pclose(pipe);
    if (output != nullptr) *output = text;
    // A shell ended by a signal gives -1, the same value as a failed popen(), so callers see a
    // failure in both cases.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shellOutput(const std::string& command) {
    std::string out;
    int status = shell(command, &out);
    // EXPECT rather than ASSERT: the failure is recorded, but the caller still gets the text and
    // carries on.
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
}

std::string VolumeAt::mtools() const {
    // Quotes file and offset as one word: offset 32256 in a.img gives -i 'a.img@@32256', offset 0
    // just -i 'a.img'.
    return "-i " + shq(file + (offsetBytes != 0 ? "@@" + std::to_string(offsetBytes) : ""));
}

namespace {

std::string mkfsOptions(const FatKind& kind) {
    std::string opts = "-F " + std::to_string(kind.bits) + " -s " +
                       std::to_string(kind.sectorsPerCluster) + " -n TORVENIL -i 1998C0DE";
    // The fixed root of FAT12 and FAT16 gets 64 entries of 32 bytes, four 512-byte sectors; FAT32
    // keeps its root in a cluster chain instead.
    if (kind.bits != 32) opts += " -r 64";
    return opts;
}

}  // namespace

VolumeAt makeVolume(const std::string& file, const FatKind& kind) {
    shellOutput("rm -f " + shq(file) + " && truncate -s " + std::to_string(kind.sectors * 512) +
                " " + shq(file) + " && mkfs.fat " + mkfsOptions(kind) + " " + shq(file));
    return {file, 0, kind.sectors * 512};
}

// For larger sectors a second -r replaces the 64 root entries by one sector's worth: 4096 / 32
// gives 128. kind.sectors counts 512-byte units whatever sectorBytes is, so half of it is the size
// in the 1024-byte blocks mkfs.fat expects. firstSector counts sectors of sectorBytes: sector 2048
// of 512 bytes lies at byte 1048576.
VolumeAt makeVolumeAt(const std::string& file, const FatKind& kind, uint64_t firstSector,
                      uint32_t sectorBytes) {
    // A fixed root smaller than one sector is a root mtools cannot use.
    std::string root =
        kind.bits != 32 && sectorBytes > 512 ? " -r " + std::to_string(sectorBytes / 32) : "";
    shellOutput("mkfs.fat " + mkfsOptions(kind) + root + " -S " + std::to_string(sectorBytes) +
                " --offset=" + std::to_string(firstSector) + " -h " + std::to_string(firstSector) +
                " " + shq(file) + " " + std::to_string(kind.sectors / 2) + " 2>/dev/null");
    return {file, firstSector * sectorBytes, kind.sectors * 512};
}

void partitionDisk(const std::string& file, uint64_t sectors, const std::string& script) {
    shellOutput("rm -f " + shq(file) + " && truncate -s " + std::to_string(sectors * 512) + " " +
                shq(file) + " && printf '%s' " + shq(script) + " | sfdisk -q --no-reread " +
                shq(file));
}

std::string patternBytes(size_t size, int seed) {
    std::string out(size, '\0');
    // A xorshift generator started from seed alone, so the same seed and size give the same bytes,
    // and a shorter pattern is the beginning of a longer one.
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed) * 7919u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        out[i] = static_cast<char>(x);
    }
    return out;
}

std::string readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opening at the end makes tellg() the file size. A file that cannot be opened gives -1, which
    // becomes 0, so the result is an empty string.
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void restoreHostFile(const std::string& path, const std::string& bytes) {
    // Opened without truncation, so the old bytes stay for the comparison. A missing file or one
    // of a different length is written whole instead.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::ate);
    if (!file || static_cast<size_t>(file.tellg()) != bytes.size())
        return writeHostFile(path, bytes);
    constexpr size_t kBlock = 65536;
    std::string block(kBlock, '\0');
    for (size_t at = 0; at < bytes.size(); at += kBlock) {
        size_t n = std::min(kBlock, bytes.size() - at);
        file.seekg(static_cast<std::streamoff>(at));
        file.read(block.data(), static_cast<std::streamsize>(n));
        if (bytes.compare(at, n, block, 0, n) == 0) continue;
        // The read moved the position shared with writing, and a file stream needs a seek between
        // a read and a write.
        file.seekp(static_cast<std::streamoff>(at));
        file.write(bytes.data() + at, static_cast<std::streamsize>(n));
    }
}

void fillWindowsTree(const VolumeAt& v, const std::string& scratch) {
    struct Source {
        const char* dosPath;
        std::string content;
        const char* attrs;  // mattrib flags, or ""
    };
    // The order matters: mdirShortNames() reports entries as they lie on disk, and the fixture's
    // test expects TADA.WAV, THEMIC~1.WAV, CHIMES.WAV. The sizes make chains: 20000 bytes take 10
    // clusters of 2048 bytes on FAT12 and FAT16, 40 of 512 on FAT32.
    const Source files[] = {
        {"/IO.SYS", patternBytes(400, 1), "+h +s +r"},
        {"/MSDOS.SYS", patternBytes(1500, 2), "+h +s +r"},
        {"/CONFIG.SYS", "DEVICE=C:\\WINDOWS\\HIMEM.SYS\r\n", ""},
        {"/AUTOEXEC.BAT", "@ECHO OFF\r\nPATH C:\\WINDOWS\r\n", ""},
        {"/WINDOWS/WIN.COM", patternBytes(2000, 3), ""},
        {"/WINDOWS/EXPLORER.EXE", patternBytes(9000, 4), ""},
        {"/WINDOWS/WIN.INI",
         "[windows]\r\nload=\r\n[Desktop]\r\nWallpaper=C:\\WINDOWS\\SETUP.BMP\r\n", ""},
        {"/WINDOWS/SYSTEM.INI", "[boot]\r\nshell=Explorer.exe\r\n", "+r"},
        {"/WINDOWS/MEDIA/TADA.WAV", patternBytes(3000, 5), ""},
        {"/WINDOWS/MEDIA/The Microsoft Sound.wav", patternBytes(20000, 6), ""},
        {"/WINDOWS/MEDIA/CHIMES.WAV", patternBytes(1000, 7), ""},
        {"/WINDOWS/Temporary Internet Files/index.htm", patternBytes(700, 8), ""},
        {"/WINDOWS/Temporary Internet Files/Cache Entry Long Name.gif", patternBytes(1200, 9), ""},
        {"/WINDOWS/TEMP/~DF12AB.TMP", patternBytes(5000, 10), ""},
        {"/WINDOWS/TEMP/HIDDEN.TMP", patternBytes(10, 11), "+h"},
    };
    std::string m = v.mtools();
    shellOutput("mmd " + m + " ::/WINDOWS ::/WINDOWS/MEDIA " +
                shq("::/WINDOWS/Temporary Internet Files") + " ::/WINDOWS/TEMP ::/WINDOWS/RECENT");
    int n = 0;
    for (const Source& f : files) {
        std::string src = scratch + "/src" + std::to_string(n++);
        writeHostFile(src, f.content);
        // mcopy -m carries over the time touch set. FAT stores modification seconds in steps of
        // two, so the even 58 survives exactly.
        shellOutput("touch -d '1998-06-25 20:01:58' " + shq(src) + " && mcopy -m -o " + m + " " +
                    shq(src) + " " + shq(std::string("::") + f.dosPath));
        if (*f.attrs != '\0')
            shellOutput("mattrib " + m + " " + f.attrs + " " + shq(std::string("::") + f.dosPath));
    }
}

std::string mtype(const VolumeAt& v, const std::string& path) {
    return shellOutput("mtype " + v.mtools() + " " + shq(path));
}

std::vector<std::string> mdirShortNames(const VolumeAt& v, const std::string& path) {
    // Entries are read by fixed columns: THEMIC~1 in columns 0 to 7 and WAV in 9 to 11 become
    // THEMIC~1.WAV. Lines that start with a blank are dropped.
    std::istringstream lines(shellOutput("mdir -a " + v.mtools() + " " + shq(path)));
    std::vector<std::string> names;
    std::string line;
    while (std::getline(lines, line)) {
        // Entry lines: 8 name columns, a blank, 3 extension columns, a blank.
        if (line.size() < 13 || line[0] == ' ' || line[8] != ' ' || line.rfind("Directory", 0) == 0)
            continue;
        std::string base = line.substr(0, 8), ext = line.substr(9, 3);
        base.erase(base.find_last_not_of(' ') + 1);
        ext.erase(ext.find_last_not_of(' ') + 1);
        names.push_back(ext.empty() ? base : base + "." + ext);
    }
    return names;
}

namespace {}  // namespace

MdirListing mdirOf(const VolumeAt& v, const std::string& dir) {
    MdirListing out;
    std::istringstream lines(peerOutput("mdir -a " + v.mtools() + " " + shq("::/" + dir)));
    static const std::regex entry(
        R"(^(.+?) +(<DIR>|[0-9][0-9 ]*) +(\d{4}-\d{2}-\d{2}) +(\d{1,2}):(\d{2}) *(.*)$)");
    static const std::regex total(R"(^ +\d+ files? +([0-9][0-9 ]*) bytes$)");
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        // The total line starts with a blank, so it is tried before the test below drops such
        // lines. Digits may be grouped with blanks: 24 000 is joined to 24000 before conversion.
        if (std::regex_search(line, m, total)) {
            std::string digits = m[1].str();
            digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
            out.totalBytes = std::stoll(digits);
            continue;
        }
        if (line.empty() || line[0] == ' ' || line.rfind("Directory for", 0) == 0 ||
            !std::regex_search(line, m, entry))
            continue;
        // The name columns: 8 characters, a blank, 3 (characters, not bytes).
        std::string names = m[1].str();
        std::vector<std::string> words;
        std::istringstream split(names);
        for (std::string w; split >> w;) words.push_back(w);
        // Splitting on blanks turns the padded columns of WIN and INI into two words, joined below
        // as WIN.INI; a name without an extension is one word.
        if (words.empty() || words.size() > 2) continue;
        std::string name = words[0] == "." || words[0] == ".."
                               ? words[0]
                               : (words.size() == 2 ? words[0] + "." + words[1] : words[0]);
        if (name == "." || name == "..") continue;
        MdirEntry e;
        e.directory = m[2].str() == "<DIR>";
        if (!e.directory) {
            std::string digits = m[2].str();
            digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
            e.size = std::stoll(digits);
        }
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%s %02d:%s", m[3].str().c_str(), std::stoi(m[4].str()),
                      m[5].str().c_str());
        e.stamp = stamp;
        e.longName = m[6].str();
        out.entries[upperAscii(name)] = e;
    }
    return out;
}

std::map<std::string, uint8_t> mattribOf(const VolumeAt& v, const std::string& dir) {
    std::map<std::string, uint8_t> out;
    std::string prefix = "::/" + (dir.empty() ? "" : dir + "/");
    std::string text;
    shell("export LC_ALL=C.UTF-8; mattrib " + v.mtools() + " " + shq(prefix + "*"), &text);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = line.find("::/");
        if (at == std::string::npos) continue;
        // The flags are cut off before the path, otherwise an R or A in a file name would count as
        // an attribute. A and R together give 0x20 | 0x01 = 0x21.
        std::string flags = line.substr(0, at), path = line.substr(at);
        std::string name = path.substr(path.rfind('/') + 1);
        uint8_t attr = 0;
        if (flags.find('R') != std::string::npos) attr |= 0x01;
        if (flags.find('H') != std::string::npos) attr |= 0x02;
        if (flags.find('S') != std::string::npos) attr |= 0x04;
        if (flags.find('A') != std::string::npos) attr |= 0x20;
        out[upperAscii(name)] = attr;
    }
    return out;
}

FsckReport fsck(const VolumeAt& v, const std::string& scratch) {
    std::string target = v.file;
    // A volume inside a disk is copied out so that fsck.fat finds its boot sector at byte 0.
    // Offset 1048576 becomes skip=2048; offset and size must be multiples of 512, or the divisions
    // lose the rest.
    if (v.offsetBytes != 0) {
        target = scratch + "/extracted.vol";
        shellOutput("dd if=" + shq(v.file) + " of=" + shq(target) +
                    " bs=512 skip=" + std::to_string(v.offsetBytes / 512) +
                    " count=" + std::to_string(v.sizeBytes / 512) + " status=none");
    }
    FsckReport r;
    r.status = shell("fsck.fat -n " + shq(target), &r.output);
    return r;
}

bool FsckReport::clean() const {
    if (status != 0) return false;
    std::istringstream lines(output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) ++count;
    // A remark can come with status 0, so the line count is checked as well; a third line makes
    // the report unclean.
    return count == 2;  // the version line and the summary
}

bool FsckReport::cleanButMarked() const {
    if (status != 1 || !dirty()) return false;
    std::istringstream lines(output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        line.erase(0, line.find_first_not_of(' '));
        bool mark = line.empty() || line.rfind("Dirty bit is set", 0) == 0 ||
                    line.rfind("Automatically removing dirty bit", 0) == 0 ||
                    line.rfind("Leaving filesystem unchanged", 0) == 0;
        if (!mark) ++count;
    }
    // With the lines about the mark left out, one message beyond the usual two makes the answer
    // false.
    return count == 2;
}

bool FsckReport::dirty() const {
    return output.find("Dirty bit is set") != std::string::npos;
}

bool FsckReport::atMostLostClusters() const {
    if (status != 0 && status != 1) return false;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        line.erase(0, line.find_first_not_of(' '));
        // The summary is matched in the middle because it begins with the volume's path. Other
        // lines must start with a listed phrase, so an unfamiliar message makes the answer false.
        bool known = line.empty() || line.find(" files, ") != std::string::npos;
        for (const char* allowed : kLostClusterLines) known = known || line.rfind(allowed, 0) == 0;
        if (!known) return false;
    }
    return true;
}

const char* imageFormatOf(const platform::Volume& volume) {
    const auto* fat = dynamic_cast<const platform::fat::FatVolume*>(&volume);
    return fat != nullptr ? fat->disk().format() : nullptr;
}

std::string shq(const std::string& s) {
    // An apostrophe cannot stand inside single quotes, so the quotes are closed, an escaped one
    // added and the quotes reopened: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string peerOutput(const std::string& command) {
    return shellOutput(
        "export LC_ALL=C.UTF-8 MTOOLS_TWENTY_FOUR_HOUR_CLOCK=1 MTOOLS_DATE_STRING=yyyy-mm-dd; " +
        command);
}

std::string upperAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace fattest
