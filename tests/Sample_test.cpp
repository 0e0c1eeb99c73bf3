// The bundled sample installation: make_sample's tree on disk, and a whole
// session run on it.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/SessionFixture.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempTree;

// make_sample is built beside the test binary.
std::string makeSampleBinary() {
    // The link resolves to the running test binary, so make_sample is found beside it whatever
    // directory the tests are started from. /proc makes this Linux only.
    return (fs::read_symlink("/proc/self/exe").parent_path() / "make_sample").string();
}

// Returns void because a fatal gtest assertion can only be used in a void function. A failed
// ASSERT_EQ leaves this helper alone: the calling test is marked failed but runs on.
void makeSample(const std::string& dir) {
    // The single quotes keep a path with spaces in it one shell argument.
    const std::string command = "'" + makeSampleBinary() + "' '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Gives the attribute's text, or an empty string when getxattr fails: no such attribute, no such
// file, no xattr support, or a value longer than the 15 bytes offered. Callers can't tell these
// cases apart.
std::string dosAttrOf(const std::string& path) {
    char value[16] = {};
    ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
    return n > 0 ? std::string(value, static_cast<size_t>(n)) : std::string();
}

TEST(Sample, WritesAWindowsTreeWithRealHeaders) {
    TempTree tree;
    makeSample(tree.root());
    for (const char* marker : {"WIN.COM", "EXPLORER.EXE", "RUNDLL.EXE", "WIN.INI", "SYSTEM.INI"}) {
        EXPECT_TRUE(tree.exists(std::string("C/WINDOWS/") + marker)) << marker;
    }
    for (const char* folder : {"COMMAND", "MEDIA", "SENDTO", "FONTS", "CURSORS", "COOKIES", "HELP",
                               "HISTORY", "RECENT", "INF", "TEMP", "Temporary Internet Files"}) {
        EXPECT_FALSE(tree.list(std::string("C/WINDOWS/") + folder).empty()) << folder;
    }
    const std::string config = tree.read("C/config.sys");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(config.rfind("DEVICE=", 0), 0u);
    EXPECT_NE(config.find("\r\nDOS=HIGH,UMB\r\n"), std::string::npos);
    EXPECT_NE(config.find("\r\nDEVICEHIGH="), std::string::npos);
    // The first LF must be the one that belongs to the first CR LF. If line one ended in a bare LF
    // at 10 and the first CR LF stood at 30, 10 would not equal 31. With no line end at all, npos
    // + 1 wraps to 0 and the check fails too.
    EXPECT_EQ(config.find('\n', 0), config.find("\r\n") + 1);  // CR LF line ends
    const std::string winIni = tree.read("C/WINDOWS/WIN.INI");
    for (const char* key : {"[Desktop]\r\n", "\r\nWallpaper=", "\r\nTileWallpaper=",
                            "\r\nWallpaperStyle=", "\r\nPattern="}) {
        EXPECT_NE(winIni.find(key), std::string::npos) << key;
    }
    const std::string stereo = tree.read("C/WINDOWS/MEDIA/TADA.WAV");
    EXPECT_EQ(stereo.substr(0, 4), "RIFF");
    // Having "fmt " directly after "WAVE" is what fixes the offsets used below: channels at byte
    // 22, sample rate at byte 24.
    EXPECT_EQ(stereo.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(stereo[22], 2);                                             // channels
    // Little endian: 0x44 + 0xAC * 256 = 68 + 44032 = 44100. The explicit length 4 is needed
    // because the literal holds zero bytes, where a plain C string would stop.
    EXPECT_EQ(stereo.substr(24, 4), std::string("\x44\xAC\x00\x00", 4));  // 44100 Hz
    EXPECT_EQ(tree.read("C/WINDOWS/MEDIA/CHIMES.WAV")[22], 1);
    // The sample mixes files with and without a real header: DING.WAV here, and BUSY_L.ANI and
    // CALC.HLP below, must lack theirs.
    EXPECT_NE(tree.read("C/WINDOWS/MEDIA/DING.WAV").substr(8, 8), "WAVEfmt ");
    EXPECT_TRUE(tree.exists("C/WINDOWS/MEDIA/The Microsoft Sound.wav"));
    EXPECT_EQ(tree.read("C/WINDOWS/CURSORS/HOURGLAS.ANI").substr(0, 4), "RIFF");
    EXPECT_NE(tree.read("C/WINDOWS/CURSORS/BUSY_L.ANI").substr(0, 4), "RIFF");
    EXPECT_EQ(tree.read("C/WINDOWS/HELP/WINDOWS.HLP").substr(0, 2), "?_");
    EXPECT_NE(tree.read("C/WINDOWS/HELP/CALC.HLP").substr(0, 2), "?_");
    const std::string help = tree.read("work/torvenil.txt");
    EXPECT_GE(std::count(help.begin(), help.end(), '\n'), 50);
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'),
              std::count(help.begin(), help.end(), '\r'));
    // Where the file system keeps user xattrs, some files are hidden.
    const std::string attr = dosAttrOf(tree.path("C/WINDOWS/TEMP/KEEP.TMP"));
    // An empty result skips the check, so the test still passes on file systems without user
    // xattrs. 0x22 is the DOS hidden bit 0x02 plus the archive bit 0x20.
    if (!attr.empty()) {
        EXPECT_EQ(attr, "0x22");
    }
}

// Two separate runs must agree byte for byte, since the session test below expects exact sizes and
// counts. The walk goes over the first tree and looks each entry up in the second.
TEST(Sample, IsTheSameTreeEveryTime) {
    TempTree first;
    TempTree second;
    makeSample(first.root());
    makeSample(second.root());
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(first.root())) {
        const std::string rel = fs::relative(entry.path(), first.root()).string();
        // Fatal, so a missing entry ends the test before its contents are read.
        ASSERT_TRUE(second.exists(rel)) << rel;
        if (entry.is_regular_file()) {
            files.push_back(rel);
            EXPECT_EQ(first.read(rel), second.read(rel)) << rel;
        }
    }
    // Keeps the loop from passing on an empty or nearly empty tree.
    EXPECT_GT(files.size(), 60u);
}

// The counts and byte totals expected here come from the files make_sample writes, so a change to
// the sample's contents has to be matched in this list.
TEST(Sample, ASessionShowsTheOverviewWashesAndReadsTheHelp) {
    TempTree tree;
    makeSample(tree.root());
    testsupport::SessionSetup setup;
    setup.drives = {{'C', tree.path("C")}};
    setup.workDir = tree.path("work");
    // The whole session is scripted in advance, with \r ending each command, so it has to finish
    // with exit.
    setup.input = "wash\rreadit\r\r\rexit\r";
    testsupport::SessionResult result = testsupport::runSession(setup);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    for (const char* line : {
             " System size 585k",
             " Operating System StartUp found: 12 lines",
             " Prompt Commands found: 10 items, 271329bytes (dir/commands to list)",
             " Cookies found: 4, 16557bytes items (dir/cookies to list)",
             " Cursors found: 3, 2162bytes items (dir/cursors to list)",
             " Fonts found: 5 items, 26488bytes (dir/fonts to list)",
             " Help found: 4 items, 27528bytes (dir/help to list)",
             " History Record found: 3 items, 36352bytes (dir/history to list)",
             " Install Info found: 4 items, 3785bytes (dir/inf to list)",
             " System Media found: 5 items, 89944bytes (dir/media to list)",
             " Recent Files found: 3 items, 1005bytes (dir/recent to list)",
             " Send To Locations found: 4 items, 989bytes (dir/sendto to list)",
             " Found 10455 junk bytes!, you can remove them by remove/junk",
             " Torvenil 0.76 - maintenance shell for Windows 95, 98 and ME",
             "   wash              resets desktop wallpaper and pattern in WIN.INI",
         }) {
        EXPECT_TRUE(testsupport::shows(result, line)) << line << "\n" << result.output;
    }
    // One unbroken run of bytes is compared, so line order, CR LF ends and the second
    // Wallpaper=(None) line all count, as does IconSpacing following straight after Pattern.
    const std::string winIni = tree.read("C/WINDOWS/WIN.INI");
    EXPECT_NE(winIni.find("[Desktop]\r\nWallpaper=(None)\r\nTileWallpaper=0\r\n"
                          "Wallpaper=(None)\r\nPattern=(None)\r\nIconSpacing=75\r\n"),
              std::string::npos);
    EXPECT_FALSE(tree.exists("work/___wash"));
    // The stored path is the DOS one, with drive C, not the temporary directory that setup.drives
    // maps it to.
    EXPECT_EQ(tree.read("work/torvenil.os"), "C:\\WINDOWS\\\r\n");
}

// add, remove of a file (remove/NAME/FOLDER), log and undo.
bool isFolderCommand(const std::string& command) {
    // The slash count tells the two forms of remove apart: remove/junk has one slash and is left
    // out, remove/NAME/FOLDER has two and is taken.
    auto slashes = std::count(command.begin(), command.end(), '/');
    return command.starts_with("add/") || command.starts_with("undo/") || command == "log" ||
           (command.starts_with("remove/") && slashes == 2);
}

// The commands that change folders, as the README's command table shows them
// (the first column's backticked examples), in the README's order.
std::vector<std::string> readmeFolderCommands() {
    // If the README can't be opened the loop never runs and the list is empty, which the caller's
    // size check reports.
    std::ifstream in(std::string(TORVENIL_SOURCE_DIR) + "/README.md");
    std::vector<std::string> commands;
    std::string line;
    while (std::getline(in, line)) {
        // Only table rows whose first cell opens with a backtick pass; this drops the header, the
        // separator row and ordinary text.
        if (!line.starts_with("| `")) continue;
        // For "| `log` | text" the second bar is at 8, so the cell is the 7 characters " `log` ".
        const std::string cell = line.substr(1, line.find('|', 1) - 1);
        // Steps from one opening backtick to the next by jumping past the closing one, so
        // backticks in a cell must come in pairs. In " `log` " open is 1 and the closing one 5,
        // giving substr(2, 3), "log".
        for (size_t open = cell.find('`'); open != std::string::npos;
             open = cell.find('`', cell.find('`', open + 1) + 1)) {
            const std::string command = cell.substr(open + 1, cell.find('`', open + 1) - open - 1);
            if (isFolderCommand(command)) commands.push_back(command);
        }
    }
    return commands;
}

// Ties the documentation to the program: the README's examples are typed as they stand, so editing
// that table changes what this test runs.
TEST(Sample, TheReadmeFolderCommandsWorkOnIt) {
    const std::vector<std::string> commands = readmeFolderCommands();
    ASSERT_GE(commands.size(), 4u) << "README's command table not found";
    // The checks at the end take commands[0] apart as an add command, so any other first command
    // has to stop the test here.
    ASSERT_TRUE(commands[0].starts_with("add/")) << commands[0];
    TempTree tree;
    makeSample(tree.root());
    testsupport::SessionSetup setup;
    setup.drives = {{'C', tree.path("C")}};
    setup.workDir = tree.path("work");
    // All commands share one session and keep the README's order, so a later one acts on what the
    // earlier ones left.
    for (const std::string& command : commands) setup.input += command + "\r";
    setup.input += "exit\r";
    testsupport::SessionResult result = testsupport::runSession(setup);
    EXPECT_EQ(result.exitCode, 0);
    for (const std::string& command : commands) {
        std::vector<std::string> shown = testsupport::reply(result, command);
        EXPECT_FALSE(shown.empty()) << command << " printed nothing";
        for (const std::string& line : shown)
            EXPECT_EQ(line.find("Can't"), std::string::npos) << command << ": " << line;
    }
    // The added file is in MEDIA; what remove took out, undo put back.
    const std::string added = commands[0].substr(commands[0].find('/', 4) + 1);
    // The name is the third field. For "add/a:/B.WAV/media" the slash found from 4 on is at 6, so
    // added is "B.WAV/media", name is "B.WAV" and the source in the message below is "a:".
    const std::string name = added.substr(0, added.find('/'));
    // The text has to match the program's output letter for letter, including the spelling
    // "completly".
    EXPECT_TRUE(testsupport::shows(result, " Added " + name + " from " +
                                               commands[0].substr(4, commands[0].find('/', 4) - 4) +
                                               " completly"))
        << result.output;
    // Checked after the whole session, so the file must be there once every command has run, not
    // just after add.
    EXPECT_TRUE(tree.exists("C/WINDOWS/MEDIA/" + name)) << name;
}

}  // namespace
