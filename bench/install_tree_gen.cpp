// Generates a Windows installation shaped like a real one, for the image
// benchmarks:
//   install_tree_gen DIR PLAN
// writes DIR/WINDOWS (about 5,200 files in 280 folders: SYSTEM with
// its many drivers and libraries, FONTS, INF, HELP, the caches of a browser,
// a swap file and a few more files of several MB), DIR/Program Files and
// the start-up files of the root, and in PLAN the order in which a setup
// would have made them: "D path" for a folder, "F path" for a file, paths
// relative to DIR. A setup copies in two rounds (the system, then its
// updates and the programs added later), so that every folder's entries
// lie in two stretches of the disk with file data between them.
//
// File sizes follow a log-normal law per kind of file, bounded as real
// ones are; the bytes are pseudo-random, so that no format of a disk image
// can leave them out. The seed is fixed: every run makes the same tree and
// plan, byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// State of the one generator behind names, counts, sizes and file contents. Since all of them draw
// from it in turn, an added, removed or reordered draw changes everything drawn after it. It must
// never be zero, because the shifts and exclusive-ors of nextRandom would then return zero for
// ever.
uint64_t gSeed = 0x2545F4914F6CDD1Dull;

// One xorshift step: the new state is also the result, so callers take remainders or shifts of the
// full 64 bits.
uint64_t nextRandom() {
    gSeed ^= gSeed << 13;
    gSeed ^= gSeed >> 7;
    gSeed ^= gSeed << 17;
    return gSeed;
}

// Uniform in [0, 1).
double uniform() {
    // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2 to the
    // 53rd. The largest result is therefore just below 1 and rounding cannot lift it to 1.
    return static_cast<double>(nextRandom() >> 11) / 9007199254740992.0;
}

// Standard normal (Box-Muller).
double normal() {
    // uniform() can return 0, whose logarithm is infinite. Subtracting from 1 moves the range to
    // above 0 and up to 1, so the logarithm stays finite.
    double u = 1.0 - uniform();
    // Drawn in a statement of its own, so that the order of the two draws is fixed and does not
    // depend on how a compiler evaluates an expression.
    double v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

// Selects the branch of fileName: dos is an upper-case stem of at most eight characters, longMixed
// two capitalised words with a space, cache lower-case letters with an underscore and a digit.
enum class Naming { dos, longMixed, cache };

// A kind of file: its extension, how its names look and the log-normal law
// of its size (median and spread) with the bounds real files of the kind keep.
struct Kind {
    // Without the dot, which fileName adds.
    const char* ext;
    Naming naming;
    double median;
    // Standard deviation of the logarithm of the size, not of the size itself: at 1.0, one step up
    // or down multiplies or divides the median by about 2.72.
    double sigma;
    double least;
    double most;
};

// Each value is an index into kKinds, so a new kind needs its row at the same position there.
// kKindCount must stay last, as it gives the table its length.
enum KindId {
    kDll,
    kVxd,
    kDrv,
    kExe,
    kSys,
    kOcx,
    kTlb,
    kCpl,
    kNls,
    kInf,
    kPnf,
    kHlp,
    kCnt,
    kChm,
    kTtf,
    kFon,
    kWav,
    kMid,
    kBmp,
    kIni,
    kTxt,
    kLog,
    kLnk,
    kCur,
    kAni,
    kCat,
    kHtm,
    kGif,
    kJpg,
    kCookie,
    kDat,
    kCab,
    kZip,
    kUrl,
    kKindCount
};

// Rows stand in the order of KindId. A missing row at the end would still compile and leave a
// zeroed entry with a null extension, and a swapped pair would give two kinds each other's names
// and sizes. The kCookie row has the extension txt but keeps its own small sizes and cache naming,
// apart from kTxt.
constexpr std::array<Kind, kKindCount> kKinds{{
    {"DLL", Naming::dos, 60e3, 1.0, 10e3, 1e6},      {"VXD", Naming::dos, 20e3, 0.8, 3e3, 300e3},
    {"DRV", Naming::dos, 15e3, 0.9, 2e3, 200e3},     {"EXE", Naming::dos, 80e3, 1.1, 5e3, 2e6},
    {"SYS", Naming::dos, 12e3, 0.9, 1e3, 150e3},     {"OCX", Naming::dos, 90e3, 0.9, 10e3, 1e6},
    {"TLB", Naming::dos, 10e3, 1.0, 1e3, 200e3},     {"CPL", Naming::dos, 60e3, 0.7, 10e3, 400e3},
    {"NLS", Naming::dos, 30e3, 0.8, 3e3, 200e3},     {"INF", Naming::dos, 12e3, 1.0, 1e3, 200e3},
    {"PNF", Naming::dos, 20e3, 1.0, 2e3, 300e3},     {"HLP", Naming::dos, 40e3, 1.2, 5e3, 2e6},
    {"CNT", Naming::dos, 2e3, 0.8, 200, 30e3},       {"CHM", Naming::dos, 60e3, 1.1, 8e3, 2e6},
    {"TTF", Naming::dos, 60e3, 0.8, 15e3, 600e3},    {"FON", Naming::dos, 20e3, 0.7, 5e3, 80e3},
    {"WAV", Naming::dos, 40e3, 1.0, 5e3, 500e3},     {"MID", Naming::dos, 20e3, 0.8, 2e3, 100e3},
    {"BMP", Naming::dos, 10e3, 1.2, 200, 300e3},     {"INI", Naming::dos, 2e3, 1.0, 100, 60e3},
    {"TXT", Naming::dos, 4e3, 1.1, 100, 100e3},      {"LOG", Naming::dos, 6e3, 1.2, 100, 200e3},
    {"lnk", Naming::longMixed, 600, 0.4, 250, 2000}, {"CUR", Naming::dos, 1e3, 0.5, 300, 5e3},
    {"ANI", Naming::dos, 8e3, 0.8, 1e3, 60e3},       {"CAT", Naming::dos, 6e3, 0.9, 1e3, 80e3},
    {"htm", Naming::cache, 8e3, 1.1, 300, 150e3},    {"gif", Naming::cache, 3e3, 1.3, 50, 100e3},
    {"jpg", Naming::cache, 12e3, 1.1, 500, 200e3},   {"txt", Naming::cache, 200, 0.4, 80, 1000},
    {"DAT", Naming::dos, 16e3, 1.0, 1e3, 400e3},     {"CAB", Naming::dos, 1.5e6, 0.6, 200e3, 8e6},
    {"ZIP", Naming::dos, 1.2e6, 1.0, 50e3, 9e6},     {"url", Naming::longMixed, 150, 0.3, 80, 400},
}};

// The default count of 0 makes an unfilled slot of Folder::files plan nothing, although its kind
// reads kDll.
struct Batch {
    KindId kind = kDll;
    int count = 0;
};

// A folder of the tree and the files its setup puts in it (a count of each
// kind); a folder named twice gets the files of both.
struct Folder {
    const char* path;
    // Room for six kinds. A folder that needs more gets a second row with the same path, as
    // WINDOWS/SYSTEM does, and main merges the two.
    std::array<Batch, 6> files;
};

// Each parent needs a row of its own, even one without files such as WINDOWS/CATROOT, because
// makeFolder creates a single level and ends the program when the parent is absent. Rows may stand
// in any order as far as creation goes, since main sorts the paths, but their order decides which
// random draws each folder gets.
const Folder kFolders[] = {
    {"WINDOWS", {{{kExe, 70}, {kIni, 45}, {kTxt, 40}, {kBmp, 45}, {kLog, 15}, {kDll, 40}}}},
    {"WINDOWS/SYSTEM",
     {{{kDll, 800}, {kVxd, 120}, {kDrv, 80}, {kExe, 90}, {kOcx, 40}, {kTlb, 40}}}},
    {"WINDOWS/SYSTEM", {{{kCpl, 25}, {kNls, 20}, {kSys, 15}}}},
    {"WINDOWS/SYSTEM/IOSUBSYS", {{{kVxd, 30}, {kDrv, 10}, {kDll, 5}}}},
    {"WINDOWS/SYSTEM/VMM32", {{{kVxd, 14}}}},
    {"WINDOWS/SYSTEM/COLOR", {{{kDat, 6}}}},
    {"WINDOWS/SYSTEM/VIEWERS", {{{kDll, 30}, {kExe, 4}, {kInf, 2}}}},
    {"WINDOWS/SYSTEM/ShellExt", {{{kDll, 6}}}},
    {"WINDOWS/SYSTEM/PRECOPY", {{{kCab, 3}, {kInf, 4}}}},
    {"WINDOWS/SYSTEM/WBEM", {{{kDll, 70}, {kExe, 12}, {kTlb, 6}, {kTxt, 20}}}},
    {"WINDOWS/SYSTEM/WBEM/MOF", {{{kTxt, 30}}}},
    {"WINDOWS/SYSTEM/WBEM/Logs", {{{kLog, 6}}}},
    {"WINDOWS/SYSTEM/WBEM/Repository", {{{kDat, 3}}}},
    {"WINDOWS/SYSTEM/OOBE", {{{kHtm, 60}, {kDll, 10}, {kExe, 4}, {kIni, 6}}}},
    {"WINDOWS/SYSTEM/OOBE/IMAGES", {{{kGif, 80}, {kJpg, 30}}}},
    {"WINDOWS/SYSTEM/OOBE/HTML", {{{kHtm, 20}}}},
    {"WINDOWS/SYSTEM/OOBE/HTML/ISPSGNUP", {{{kHtm, 25}, {kGif, 10}}}},
    {"WINDOWS/SYSTEM/OOBE/HTML/MOUSETUT", {{{kHtm, 12}, {kGif, 15}}}},
    {"WINDOWS/SYSTEM/OOBE/HTML/ICS", {{{kHtm, 10}}}},
    {"WINDOWS/SYSTEM/OOBE/SETUP", {{{kExe, 4}, {kInf, 8}, {kDll, 6}}}},
    {"WINDOWS/SYSTEM/OOBE/SAMPLE", {{{kHtm, 6}}}},
    {"WINDOWS/FONTS", {{{kTtf, 80}, {kFon, 40}, {kIni, 1}}}},
    {"WINDOWS/INF", {{{kInf, 380}, {kPnf, 200}}}},
    {"WINDOWS/INF/OTHER", {{{kInf, 40}}}},
    {"WINDOWS/HELP", {{{kHlp, 170}, {kCnt, 90}, {kChm, 70}, {kTxt, 5}}}},
    {"WINDOWS/COMMAND", {{{kExe, 35}, {kSys, 6}, {kTxt, 4}}}},
    {"WINDOWS/COMMAND/EBD", {{{kExe, 14}, {kSys, 8}, {kTxt, 3}}}},
    {"WINDOWS/MEDIA", {{{kWav, 45}, {kMid, 6}}}},
    {"WINDOWS/CURSORS", {{{kCur, 35}, {kAni, 40}}}},
    {"WINDOWS/SYSBCKUP", {{{kDll, 170}, {kVxd, 30}, {kExe, 20}, {kDrv, 10}}}},
    {"WINDOWS/CATROOT", {{}}},
    {"WINDOWS/CATROOT/{127D0A1D-4EF2-11D1-8608-00C04FC295EE}", {{{kCat, 90}}}},
    {"WINDOWS/CATROOT/{F750E6C3-38EE-11D1-85E5-00C04FC295EE}", {{{kCat, 60}}}},
    {"WINDOWS/PIF", {{{kDat, 6}}}},
    {"WINDOWS/ShellNew", {{{kTxt, 4}, {kBmp, 2}, {kDat, 4}}}},
    {"WINDOWS/SendTo", {{{kLnk, 6}}}},
    {"WINDOWS/Recent", {{{kLnk, 45}}}},
    {"WINDOWS/Desktop", {{{kLnk, 6}, {kIni, 1}}}},
    {"WINDOWS/Cookies", {{{kCookie, 140}, {kDat, 1}}}},
    {"WINDOWS/Web", {{{kHtm, 20}, {kGif, 20}, {kBmp, 5}}}},
    {"WINDOWS/Web/Wallpaper", {{{kJpg, 12}, {kBmp, 4}}}},
    {"WINDOWS/SPOOL", {{}}},
    {"WINDOWS/SPOOL/PRINTERS", {{}}},
    {"WINDOWS/SPOOL/FAX", {{{kDat, 4}}}},
    {"WINDOWS/Tasks", {{{kDat, 3}, {kIni, 1}}}},
    {"WINDOWS/Downloaded Program Files", {{{kOcx, 5}, {kInf, 5}}}},
    {"WINDOWS/JAVA", {{}}},
    {"WINDOWS/JAVA/CLASSES", {{{kZip, 2}}}},
    {"WINDOWS/JAVA/PACKAGES", {{{kZip, 9}}}},
    {"WINDOWS/JAVA/TRUSTLIB", {{}}},
    {"WINDOWS/MSAPPS", {{}}},
    {"WINDOWS/MSAPPS/MSINFO", {{{kExe, 3}, {kDll, 6}, {kHlp, 2}}}},
    {"WINDOWS/MSAPPS/PROOF", {{{kDll, 6}, {kDat, 4}}}},
    {"WINDOWS/MSAPPS/EQUATION", {{{kExe, 1}, {kHlp, 2}}}},
    {"WINDOWS/OPTIONS", {{}}},
    {"WINDOWS/OPTIONS/CABS", {{{kCab, 12}, {kInf, 2}}}},
    {"WINDOWS/Favorites", {{{kUrl, 12}}}},
    {"WINDOWS/Favorites/Links", {{{kUrl, 8}}}},
    {"WINDOWS/Favorites/Media", {{{kUrl, 7}}}},
    {"WINDOWS/Favorites/Software Updates", {{{kUrl, 4}}}},
    {"WINDOWS/Favorites/Channels", {{{kUrl, 5}}}},
    {"WINDOWS/History", {{{kIni, 1}}}},
    {"WINDOWS/History/History.IE5", {{{kDat, 1}}}},
    {"WINDOWS/Temporary Internet Files", {{{kIni, 1}}}},
    {"WINDOWS/Temporary Internet Files/Content.IE5", {{{kDat, 1}}}},
    {"WINDOWS/Application Data", {{}}},
    {"WINDOWS/Application Data/Microsoft", {{}}},
    {"WINDOWS/Application Data/Microsoft/Address Book", {{{kDat, 2}}}},
    {"WINDOWS/Application Data/Microsoft/Internet Explorer", {{{kDat, 2}}}},
    {"WINDOWS/Application Data/Microsoft/Internet Explorer/Quick Launch", {{{kLnk, 5}}}},
    {"WINDOWS/Application Data/Microsoft/Outlook Express", {{{kDat, 3}}}},
    {"WINDOWS/Application Data/Microsoft/Welcome", {{{kDat, 2}, {kHtm, 4}}}},
    {"WINDOWS/Application Data/Microsoft/Media Player", {{{kDat, 3}}}},
    {"WINDOWS/Application Data/Microsoft/Wallet", {{{kDat, 2}}}},
    {"WINDOWS/Application Data/Microsoft/Crypto", {{}}},
    {"WINDOWS/Application Data/Microsoft/Crypto/RSA", {{{kDat, 2}}}},
    {"WINDOWS/Application Data/Microsoft/SystemCertificates", {{}}},
    {"WINDOWS/Application Data/Microsoft/SystemCertificates/My", {{{kDat, 2}}}},
    {"WINDOWS/Application Data/Identities", {{}}},
    {"WINDOWS/Start Menu", {{{kLnk, 3}}}},
    {"WINDOWS/Start Menu/Programs", {{{kLnk, 8}}}},
    {"WINDOWS/Start Menu/Programs/StartUp", {{{kLnk, 3}}}},
    {"WINDOWS/Start Menu/Programs/Accessories", {{{kLnk, 12}}}},
    {"WINDOWS/Start Menu/Programs/Accessories/Accessibility", {{{kLnk, 4}}}},
    {"WINDOWS/Start Menu/Programs/Accessories/Communications", {{{kLnk, 6}}}},
    {"WINDOWS/Start Menu/Programs/Accessories/Entertainment", {{{kLnk, 7}}}},
    {"WINDOWS/Start Menu/Programs/Accessories/Games", {{{kLnk, 5}}}},
    {"WINDOWS/Start Menu/Programs/Accessories/System Tools", {{{kLnk, 11}}}},
    {"WINDOWS/Start Menu/Programs/Accessories/HyperTerminal", {{{kLnk, 2}}}},
    {"WINDOWS/Start Menu/Programs/Internet Explorer", {{{kLnk, 6}}}},
    {"WINDOWS/Start Menu/Programs/Online Services", {{{kLnk, 5}}}},
    {"WINDOWS/All Users", {{}}},
    {"WINDOWS/All Users/Desktop", {{{kLnk, 2}}}},
    {"WINDOWS/All Users/Start Menu", {{}}},
    {"WINDOWS/All Users/Start Menu/Programs", {{{kLnk, 3}}}},
    {"WINDOWS/All Users/Start Menu/Programs/StartUp", {{{kLnk, 2}}}},
    {"WINDOWS/TEMP", {{{kTxt, 20}, {kLog, 10}, {kDat, 10}}}},
    {"WINDOWS/Installer", {{}}},
    {"WINDOWS/Downloaded Installations", {{}}},
    {"Program Files", {{}}},
    {"Program Files/Accessories", {{{kExe, 6}, {kDll, 4}, {kHlp, 4}}}},
    {"Program Files/Accessories/HyperTerminal", {{{kExe, 1}, {kDll, 3}, {kHlp, 1}}}},
    {"Program Files/Internet Explorer", {{{kExe, 8}, {kDll, 30}, {kHlp, 6}, {kChm, 6}}}},
    {"Program Files/Internet Explorer/Connection Wizard",
     {{{kExe, 3}, {kDll, 6}, {kHtm, 30}, {kGif, 10}}}},
    {"Program Files/Internet Explorer/PLUGINS", {{{kDll, 4}}}},
    {"Program Files/Internet Explorer/SIGNUP", {{{kHtm, 6}}}},
    {"Program Files/Outlook Express", {{{kExe, 4}, {kDll, 25}, {kHlp, 3}, {kChm, 3}}}},
    {"Program Files/Windows Media Player", {{{kExe, 3}, {kDll, 18}, {kHlp, 3}, {kChm, 2}}}},
    {"Program Files/NetMeeting", {{{kExe, 5}, {kDll, 30}, {kHlp, 6}, {kWav, 8}}}},
    {"Program Files/Online Services", {{{kTxt, 2}}}},
    {"Program Files/Online Services/AOL", {{{kExe, 2}, {kDll, 4}, {kTxt, 2}}}},
    {"Program Files/Online Services/CompuServe", {{{kExe, 2}, {kDll, 3}, {kTxt, 2}}}},
    {"Program Files/Online Services/Prodigy", {{{kExe, 1}, {kTxt, 2}}}},
    {"Program Files/Common Files", {{}}},
    {"Program Files/Common Files/System", {{{kDll, 20}}}},
    {"Program Files/Common Files/Microsoft Shared", {{}}},
    {"Program Files/Common Files/Microsoft Shared/MSInfo", {{{kExe, 2}, {kDll, 6}}}},
    {"Program Files/Common Files/Microsoft Shared/VBA", {{{kDll, 6}, {kTlb, 4}}}},
    {"Program Files/Common Files/Microsoft Shared/Stationery",
     {{{kHtm, 24}, {kGif, 20}, {kJpg, 6}}}},
    {"Program Files/Chat", {{{kExe, 2}, {kDll, 6}, {kHlp, 2}, {kBmp, 10}}}},
    {"Program Files/Uninstall Information", {{{kDat, 8}}}},
    {"Program Files/Plus!", {{{kExe, 4}, {kDll, 8}}}},
    {"Program Files/Plus!/Themes", {{{kBmp, 40}, {kWav, 30}, {kCur, 20}, {kAni, 10}}}},
    {"My Documents", {{{kTxt, 6}, {kBmp, 4}}}},
};

// Folders a real installation grows many of, each with its own count.
struct FolderGroup {
    // Must be a path from kFolders, since main adds the group's folders below it but not the
    // parent itself.
    const char* parent;
    // The first character picks the source of the name in main: no characters at all means eight
    // random letters and digits, an opening brace means a random 32-bit number, and otherwise the
    // number counts from 1.
    const char* pattern;  // printf pattern of the folder name, given the number
    int folders;
    Batch files;
    // Used as a modulus, so the extra runs from 0 to one less than this value; 0 means no extra
    // and no draw.
    int extraSpread;  // each folder gets up to this many more files
};

// Each pattern takes one integer conversion, and the finished name must fit the 64-byte buffer in
// main; the brace names come to 38 characters.
const FolderGroup kGroups[] = {
    // The browser's cache: a few folders of random names, hundreds of files each.
    {"WINDOWS/Temporary Internet Files/Content.IE5", "", 4, {kGif, 60}, 40},
    // A daily and a weekly history folder per day and week visited.
    {"WINDOWS/History/History.IE5", "MSHist0119990%d", 24, {kDat, 1}, 0},
    // What setups leave in TEMP.
    {"WINDOWS/TEMP", "~MSSETUP%d.T", 8, {kTxt, 2}, 6},
    {"WINDOWS/TEMP", "IXP%03d.TMP", 24, {kDll, 1}, 4},
    {"WINDOWS/TEMP", "_ISTMP%d.DIR", 12, {kExe, 1}, 3},
    // Installed programs keep their uninstall data and patch caches.
    {"WINDOWS/Installer", "{%08X-0000-0000-0000-0000000000B7}", 28, {kDat, 1}, 3},
    {"WINDOWS/Downloaded Installations", "{%08X-4A0F-11D3-8CD0-00A0C92B8B6A}", 8, {kCab, 1}, 0},
    // Further programs in the Start Menu.
    {"WINDOWS/Start Menu/Programs", "Program Group %d", 30, {kLnk, 1}, 3},
    {"WINDOWS/Application Data", "Program Data %d", 20, {kDat, 1}, 3},
    {"WINDOWS/SYSTEM/OOBE/HTML", "STEP%02d", 20, {kHtm, 3}, 8},
    {"Program Files", "Application %02d", 14, {kDll, 6}, 30},
};

// The exponential of a normal value scales the median, so half the draws fall on each side of it
// before the bounds apply. For a DLL, a normal value of 1 gives 60000 * 2.718, or 163096 bytes; 3
// gives about 1.2 million, cut to 1000000; and -2 gives about 8120, raised to 10000.
int64_t drawSize(const Kind& kind) {
    double size = kind.median * std::exp(kind.sigma * normal());
    size = std::clamp(size, kind.least, kind.most);
    return static_cast<int64_t>(size);
}

// dosStem relies on these being two to four characters long and in upper case.
const char* const kSyllables[] = {"MS",  "SH",  "COM", "DL",  "WIN", "NET", "RAS", "VID",
                                  "SYS", "KB",  "CTL", "OLE", "DX",  "MM",  "IE",  "SET",
                                  "UP",  "PRN", "AUD", "TAP", "FAX", "VGA", "CD",  "ODBC",
                                  "IM",  "RPC", "SEC", "CRT", "MAP", "TS"};
const char* const kWords[] = {"Windows", "Internet", "Media",   "Player", "Setup",
                              "Update",  "System",   "Online",  "Help",   "Tools",
                              "Backup",  "Music",    "Address", "Book",   "Connection",
                              "Wizard",  "Explorer", "Notes",   "Phone",  "Dialer"};

// Joins syllables until there are at least four characters, which gives at most seven, and adds a
// number below 100 to about one stem in three. The final cut keeps the eight-character limit of
// DOS names: SYS, ODBC and 42 make SYSODBC42, which becomes SYSODBC4.
std::string dosStem() {
    std::string stem;
    while (stem.size() < 4) stem += kSyllables[nextRandom() % std::size(kSyllables)];
    if (nextRandom() % 3 == 0) stem += std::to_string(nextRandom() % 100);
    return stem.substr(0, 8);
}

// Draws a name without checking whether it is in use; planFiles rejects repeats and asks again.
std::string fileName(const Kind& kind) {
    switch (kind.naming) {
        case Naming::dos:
            return dosStem() + "." + kind.ext;
        case Naming::longMixed: {
            // The two words are drawn independently, so the same word can come twice.
            std::string name = kWords[nextRandom() % std::size(kWords)];
            name += std::string(" ") + kWords[nextRandom() % std::size(kWords)];
            return name + "." + kind.ext;
        }
        case Naming::cache: {
            std::string name;
            // The length, 3 to 10 letters, is drawn once in the loop's initialiser; drawn in the
            // condition it would change on every pass.
            for (int i = 0, n = 3 + static_cast<int>(nextRandom() % 8); i < n; ++i)
                name += static_cast<char>('a' + nextRandom() % 26);
            return name + "_" + std::to_string(1 + nextRandom() % 3) + "." + kind.ext;
        }
    }
    // The switch returns for each Naming value, so this line serves only to give every path of the
    // function a return.
    return "x";
}

// A drawn file, held in memory with its path relative to gRoot until main writes it in one of the
// two rounds.
struct PlannedFile {
    std::string path;
    int64_t size;
};

struct PlannedFolder {
    std::string path;
    std::vector<PlannedFile> files;
};

// Target directory from the command line, set at the start of main; makeFolder and makeFile put it
// before their relative paths.
std::string gRoot;
// Must have its size before makeFile writes random contents: with an empty buffer each pass would
// write nothing and the loop would never end. The size should stay a multiple of 8, because the
// filling works in whole 8-byte words.
std::vector<char> gBytes;  // reused for every file's contents

void makeFolder(const std::string& relative) {
    std::string path = gRoot + "/" + relative;
    // An existing folder counts as a failure too, so a target that already holds a generated tree
    // ends the run here or in makeFile instead of being mixed with a new one.
    if (mkdir(path.c_str(), 0755) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// Writes either the given text or, when text is empty, size pseudo-random bytes. Any failure ends
// the program, so callers have no result to check.
void makeFile(const std::string& relative, int64_t size, const std::string& text = {}) {
    std::string path = gRoot + "/" + relative;
    // O_EXCL refuses a path that exists, so a name planned twice stops the run and cannot silently
    // overwrite the first file.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    // The text decides the length, which is why callers with a text can pass 0 as the size.
    if (!text.empty()) size = static_cast<int64_t>(text.size());
    int64_t left = size;
    while (left > 0) {
        // At most one buffer per pass. A text has to fit in a single pass, since the pointer is
        // set back to its start each time; the start-up texts are far below the 1 MiB buffer.
        size_t n =
            static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(gBytes.size())));
        const char* from = gBytes.data();
        if (!text.empty()) {
            from = text.data();
        } else {
            // Only whole words are refilled. For the 22679 bytes of WIN.COM that is 2834 words,
            // and the last 7 bytes are whatever the buffer already held there, which is the same
            // in each run because the earlier writes are the same.
            for (size_t i = 0; i + 8 <= n; i += 8) {
                uint64_t r = nextRandom();
                // Taking the bytes by shifts, lowest first, gives the same contents on machines of
                // either byte order.
                for (int b = 0; b < 8; ++b) gBytes[i + b] = static_cast<char>(r >> (8 * b));
            }
        }
        // A short write, as on a full disk, is treated as an error and not continued.
        if (::write(fd, from, n) != static_cast<ssize_t>(n)) {
            std::perror(path.c_str());
            std::exit(1);
        }
        left -= static_cast<int64_t>(n);
    }
    close(fd);
}

// Adds count files of kind to folder, with names unused in it.
void planFiles(PlannedFolder& folder, std::set<std::string>& taken, KindId kind, int count) {
    for (int i = 0; i < count; ++i) {
        std::string name = fileName(kKinds[kind]);
        // Windows file names ignore case, so the set compares upper-case forms while the plan
        // keeps the name as drawn.
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A repeat is drawn again without using up a count. The loop ends only if the kind's
        // naming can supply enough distinct names for the folder, so a much larger count for a
        // kind with few combinations, such as the two-word names, could make it run on. The size
        // is drawn after this test, so a rejected name costs no size draw.
        if (!taken.insert(upper).second) {
            --i;
            continue;
        }
        folder.files.push_back({folder.path + "/" + name, drawSize(kKinds[kind])});
    }
}

// Files every installation has by name, at their usual sizes.
struct NamedFile {
    const char* path;
    int64_t size;
};

// Names must be in upper case, because main puts them unchanged into the sets that planFiles
// searches with upper-case names. A path without a slash belongs to the root, and any other needs
// its folder in kFolders.
const NamedFile kNamedFiles[] = {
    {"COMMAND.COM", 93880},
    {"IO.SYS", 222390},
    {"MSDOS.SYS", 1676},
    {"BOOTLOG.TXT", 41322},
    {"DETLOG.TXT", 51740},
    {"SETUPLOG.TXT", 112873},
    {"SCANDISK.LOG", 1203},
    {"WINDOWS/WIN.COM", 22679},
    {"WINDOWS/EXPLORER.EXE", 204288},
    {"WINDOWS/REGEDIT.EXE", 123904},
    {"WINDOWS/SYSTEM.DAT", 3522592},
    {"WINDOWS/USER.DAT", 471072},
    {"WINDOWS/SYSTEM.DA0", 3522592},
    {"WINDOWS/USER.DA0", 471072},
    {"WINDOWS/SYSTEM/MSHTML.DLL", 2516752},
    {"WINDOWS/SYSTEM/SHDOCVW.DLL", 1236752},
    {"WINDOWS/SYSTEM/SHELL32.DLL", 1409024},
    {"WINDOWS/SYSTEM/VMM32.VXD", 1077544},
    {"WINDOWS/SYSTEM/MFC42.DLL", 995383},
    {"WINDOWS/SYSTEM/RUNDLL32.EXE", 8192},
    {"WINDOWS/HELP/WINDOWS.CHM", 4411906},
};

// This and the next three texts go to emitFile as contents, with the carriage return and line feed
// that end lines in DOS text files.
const char kConfigSys[] = "DEVICE=C:\\WINDOWS\\HIMEM.SYS\r\nDOS=HIGH,UMB\r\nFILES=40\r\n";
const char kAutoexecBat[] =
    "@ECHO OFF\r\nSET TEMP=C:\\WINDOWS\\TEMP\r\nPATH C:\\WINDOWS;C:\\WINDOWS\\COMMAND\r\n";
const char kWinIni[] =
    "[windows]\r\nload=\r\nrun=\r\nNullPort=None\r\n\r\n[Desktop]\r\nWallpaper=(None)\r\n"
    "TileWallpaper=1\r\n\r\n[intl]\r\niCountry=1\r\n\r\n[fonts]\r\n\r\n[mci extensions]\r\n"
    "wav=waveaudio\r\nmid=sequencer\r\n";
const char kSystemIni[] =
    "[boot]\r\nshell=Explorer.exe\r\nsystem.drv=system.drv\r\n\r\n[386Enh]\r\n"
    "device=*vpd\r\n\r\n[drivers]\r\nwave=mmsndsys.dll\r\n";

}  // namespace

// Works in two phases. First all folders, names and sizes are drawn into memory, with fixed names
// reserved before any are drawn; then the folders are sorted and the tree and the plan are written
// together. Contents are drawn during writing, so they follow all names and sizes in the random
// sequence.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: install_tree_gen DIR PLAN\n");
        return 2;
    }
    gRoot = argv[1];
    gBytes.resize(size_t{1} << 20);
    // The target folder and any missing parents are made here.
    for (size_t at = gRoot.find('/', 1); at != std::string::npos; at = gRoot.find('/', at + 1))
        mkdir(gRoot.substr(0, at).c_str(), 0755);
    // The results of these calls are ignored because the directories may well exist. If the target
    // really could not be made, creating CONFIG.SYS fails later and reports it.
    mkdir(gRoot.c_str(), 0755);

    std::vector<PlannedFolder> folders;
    // Runs parallel to folders: taken[i] holds the upper-case names used in folders[i]. The sort
    // below reorders folders alone, so the pairing holds only up to that point.
    std::vector<std::set<std::string>> taken;
    // Finds the folder or appends it with an empty name set, which is how repeated rows of
    // kFolders end up as one folder. It returns an index and not a reference, since a later append
    // can move the vector's elements.
    auto folderAt = [&](const std::string& path) -> size_t {
        for (size_t i = 0; i < folders.size(); ++i)
            if (folders[i].path == path) return i;
        folders.push_back({path, {}});
        taken.emplace_back();
        return folders.size() - 1;
    };
    for (const Folder& folder : kFolders) folderAt(folder.path);
    for (const NamedFile& named : kNamedFiles) {  // no drawn name may take theirs
        std::string path = named.path;
        // WINDOWS/SYSTEM/MFC42.DLL splits at position 14 into the folder WINDOWS/SYSTEM and the
        // name MFC42.DLL. Root files need no reservation, as no drawn file is placed in the root.
        size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            taken[folderAt(path.substr(0, slash))].insert(path.substr(slash + 1));
    }
    // These three are written by explicit calls below and are not in kNamedFiles, so their names
    // are reserved by hand.
    taken[folderAt("WINDOWS")].insert({"WIN.INI", "SYSTEM.INI", "WIN386.SWP"});
    for (const Folder& folder : kFolders) {
        size_t at = folderAt(folder.path);
        for (const Batch& batch : folder.files)
            planFiles(folders[at], taken[at], batch.kind, batch.count);
    }
    for (const FolderGroup& group : kGroups) {
        for (int i = 0; i < group.folders; ++i) {
            std::string name;
            if (*group.pattern == '\0') {
                for (int c = 0; c < 8; ++c) {
                    uint64_t r = nextRandom() % 36;
                    // Values 0 to 9 give digits and 10 to 35 give A to Z.
                    name += static_cast<char>(r < 10 ? '0' + r : 'A' + (r - 10));
                }
            } else {
                char buffer[64];
                // The cast keeps the low 32 bits, which fill the eight hexadecimal digits of the
                // brace patterns. Other patterns take no draw here.
                std::snprintf(buffer, sizeof buffer, group.pattern,
                              *group.pattern == '{' ? static_cast<unsigned>(nextRandom()) : i + 1);
                name = buffer;
            }
            size_t at = folderAt(std::string(group.parent) + "/" + name);
            // The test for a positive spread also avoids a remainder by zero. A base of 60 with a
            // spread of 40 gives 60 to 99 files.
            int count =
                group.files.count +
                (group.extraSpread > 0 ? static_cast<int>(nextRandom() % group.extraSpread) : 0);
            planFiles(folders[at], taken[at], group.files.kind, count);
            // The count drawn for the pictures sets the others: 80 gif files bring 26 htm and 40
            // jpg files.
            if (group.files.kind == kGif) {  // a cache holds pages and pictures
                planFiles(folders[at], taken[at], kHtm, count / 3);
                planFiles(folders[at], taken[at], kJpg, count / 2);
            }
        }
    }
    // Folders parents first, each after its parent's own entry.
    std::stable_sort(
        folders.begin(), folders.end(),
        [](const PlannedFolder& a, const PlannedFolder& b) { return a.path < b.path; });

    // Opened before any file of the tree is written, so an unusable plan path ends the run early.
    // The path is taken as given, not relative to the target directory.
    FILE* plan = std::fopen(argv[2], "w");
    if (plan == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    int64_t bytes = 0;
    long files = 0;
    long windowsFiles = 0;
    long windowsFolders = 0;
    // Creates the file and then records it, so the lines of the plan follow the real order of
    // creation. The totals use the text's length when there is one, as makeFile does.
    auto emitFile = [&](const std::string& path, int64_t size, const std::string& text = {}) {
        makeFile(path, size, text);
        std::fprintf(plan, "F %s\n", path.c_str());
        bytes += text.empty() ? size : static_cast<int64_t>(text.size());
        ++files;
        // Matches at the start of the path only, so a folder such as Program Files/Windows Media
        // Player is not counted.
        if (path.rfind("WINDOWS/", 0) == 0) ++windowsFiles;
    };
    emitFile("CONFIG.SYS", 0, kConfigSys);
    emitFile("AUTOEXEC.BAT", 0, kAutoexecBat);
    for (const NamedFile& named : kNamedFiles) {
        // Root files are written here, before any folder; those with a slash wait until their
        // folder exists.
        if (std::string(named.path).find('/') == std::string::npos)
            emitFile(named.path, named.size);
    }
    // First round: every folder and three quarters of its files, named
    // files of the system among them.
    for (const PlannedFolder& folder : folders) {
        // The parent exists already: its path is a prefix of this one and so sorts before it.
        makeFolder(folder.path);
        std::fprintf(plan, "D %s\n", folder.path.c_str());
        // Compared without a slash, so WINDOWS itself is counted as well.
        if (folder.path.rfind("WINDOWS", 0) == 0) ++windowsFolders;
        for (const NamedFile& named : kNamedFiles) {
            std::string path = named.path;
            // Equality with the whole folder part picks direct children, so a file of
            // WINDOWS/SYSTEM is not written with WINDOWS. For a root file rfind finds nothing and
            // substr yields the full name, such as IO.SYS, which matches no folder.
            if (path.substr(0, path.rfind('/')) == folder.path) emitFile(path, named.size);
        }
        if (folder.path == "WINDOWS") {
            emitFile("WINDOWS/WIN.INI", 0, kWinIni);
            emitFile("WINDOWS/SYSTEM.INI", 0, kSystemIni);
        }
        // Integer division rounds down: of 14 files 10 are written now and 4 later, and a folder's
        // single file waits for the second round.
        size_t first = folder.files.size() * 3 / 4;
        for (size_t i = 0; i < first; ++i) emitFile(folder.files[i].path, folder.files[i].size);
    }
    // Second round: updates and programs added later, then the swap file
    // the first start makes.
    for (const PlannedFolder& folder : folders) {
        // Must start from the same expression as the first round ends with; otherwise files would
        // be left out, or made twice and stopped by O_EXCL.
        for (size_t i = folder.files.size() * 3 / 4; i < folder.files.size(); ++i)
            emitFile(folder.files[i].path, folder.files[i].size);
    }
    // 48 MiB, or 50331648 bytes, written as 48 full buffers.
    emitFile("WINDOWS/WIN386.SWP", int64_t{48} << 20);
    std::fclose(plan);
    // Megabytes are millions of bytes, rounded down. The folder total covers the whole tree but
    // not the target directory itself.
    std::printf("%ld files, %ld MB, in %zu folders; below WINDOWS %ld files in %ld folders\n",
                files, static_cast<long>(bytes / 1000000), folders.size(), windowsFiles,
                windowsFolders);
    return 0;
}
