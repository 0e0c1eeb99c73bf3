#include "inspect/Listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "common/State.h"
#include "platform/Machine.h"
#include "platform/base/TestSeams.h"
#include "platform/console/Program.h"
#include "tests/support/ShellFixture.h"

using namespace std::string_literals;

namespace inspect {
namespace {

// A unit is left only when the total goes past 1024 of it, so 1024 stays in bytes and 1025 becomes
// 1k, and 1048576 is still 1024k. Scaled values are rounded to the nearest whole number: 1536 is
// 1.5k and gives 2k, while 2560 is 2.5k and gives 2k as well.
TEST(FolderTotalText, ScalesAtTheBoundaries) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, " 0bytes"},      {1024, " 1024bytes"},
        {1025, " 1k"},       {1536, " 2k"},  // an exact half goes to the even neighbour
        {2560, " 2k"},       {1048576, " 1024k"},
        {1048577, " 1M"},    {1073741824, " 1024M"},
        {1073741825, " 1G"}, {int64_t{5} * 1073741824, " 5G"},  // beyond 32 bits
    };
    // The total is added to the message because the loop would otherwise not tell which row
    // failed.
    for (auto [total, text] : cases) EXPECT_EQ(folderTotalText(total), text) << total;
}

using testsupport::contains;
using testsupport::reply;

class DirSession : public testsupport::InstalledSystem {};

// One file to create and the exact line dir must print for it, blanks included.
struct EntryCase {
    const char* file;  // under C:\WINDOWS
    std::string content;
    // Values from 0 up are set as DOS attribute bits: 0x02 hidden, 0x04 system, 0x01 readonly,
    // 0x20 archive. Archive adds no word to the expected line, so 0x22 shows only as (hidden).
    int attr;  // -1: as the host gives it
    const char* line;
};

// Gives the expected 22kHz and 22kb/s: 22050 / 1024 is 21.5, rounded to 22, and one channel of 8
// bits takes one byte per sample, so both figures agree.
const std::string kMono = testsupport::waveHeader(1, 22050, 8);
// 44100 / 1024 is 43.07, hence 43kHz. Two channels of 16 bits make 4 bytes per sample, so 176400
// bytes a second become 172kb/s.
const std::string kStereo = testsupport::waveHeader(2, 44100, 16);

// The s suffix keeps zero bytes inside the contents; a plain literal would end at the first one
// and change the size in the expected line. Some folders have rules of their own: hidden files
// under COMMAND get no (hidden) note, a command without a known description ends in a blank, and
// INDEX.DAT is shown without a size under HISTORY but with one under COOKIES and SENDTO.
const EntryCase kEntryCases[] = {
    {"MEDIA/CHIMES.WAV", kMono, -1,
     " CHIMES.WAV   Media/CHIMES 44bytes  (WAV, mono, 22kHz, 22kb/s)"},
    {"MEDIA/DING.WAV", kStereo, -1,
     " DING.WAV   Media/DING 44bytes  (WAV, stereo, 43kHz, 172kb/s)"},
    {"MEDIA/SHORT.WAV", "RIFF\x24\0\0\0WAVE"s, -1,
     " SHORT.WAV   Media/SHORT 12bytes  (WAV: Damaged)"},
    {"MEDIA/THREE.WAV", testsupport::waveHeader(3, 22050, 8), -1,
     " THREE.WAV   Media/THREE 44bytes  (WAV: Damaged)"},
    {"MEDIA/SECRET.WAV", kMono, 0x22,
     " SECRET.WAV   Media/SECRET 44bytes  (hidden)  (WAV, mono, 22kHz, 22kb/s)"},
    {"MEDIA/TOWN.MID", "MThd\0"s, -1, " TOWN.MID   Media/TOWN 5bytes  (Midi)"},
    {"MEDIA/TADA.RMI", "RIFF\0"s, -1, " TADA.RMI   Media/TADA 5bytes RMI"},
    {"CURSORS/ARROW.ANI", "RIFFACON"s, -1, " ARROW.ANI   Cursors/ARROW 8bytes  (animated cursor)"},
    {"CURSORS/BROKEN.ANI", "RIF"s, -1, " BROKEN.ANI   Cursors/BROKEN 3bytes  (Cursor: Damaged)"},
    {"CURSORS/ARROW.CUR", "\0\0\2\0\1"s, -1, " ARROW.CUR   Cursors/ARROW 5bytes  (CUR)"},
    {"HELP/WIN.HLP", "?_\3\0"s, -1, " WIN.HLP   Help/WIN.HLP 4bytes  (help)"},
    {"HELP/BAD.HLP", "?"s, -1, " BAD.HLP   Help/BAD.HLP 1bytes  (damaged help file)"},
    {"HELP/WRONG.HLP", "LN\3\0"s, -1, " WRONG.HLP   Help/WRONG.HLP 4bytes  (damaged help file)"},
    {"HELP/SYS.CHM", "ITSF\0"s, 0x26,
     " SYS.CHM   Help/SYS.CHM 5bytes  (system, hidden)  (compiled html)"},
    {"FONTS/ARIAL.TTF", "\0\1\0\0\0"s, -1, " ARIAL.TTF   Fonts/ARIAL 5bytes  (true type font)"},
    {"FONTS/FONTS.INI", "[x]\r\n"s, -1, " FONTS.INI   Fonts/FONTS 5bytes  (settings)"},
    {"SENDTO/MAIL.LNK", "L\0\0\0\1"s, -1, " MAIL.LNK   SendTo/MAIL.LNK 5bytes  (link)"},
    {"SENDTO/NOTES.TXT", "notes"s, -1, " NOTES.TXT   SendTo/NOTES.TXT 5bytes (TXT)"},
    {"SENDTO/INDEX.DAT", "index"s, -1, " INDEX.DAT   SendTo/INDEX.DAT 5bytes  (index)"},
    {"COMMAND/MEM.EXE", "MZ\0\0\0"s, -1,
     " MEM.EXE   Commands/MEM 5bytes  (display operating memory size)"},
    {"COMMAND/SCANDISK.EXE", "MZ\0\0\0"s, -1,
     " SCANDISK.EXE   Commands/SCANDISK 5bytes  (check disk)"},
    {"COMMAND/MEMMAKER.EXE", "MZ\0\0\0"s, -1, " MEMMAKER.EXE   Commands/MEMMAKER 5bytes "},
    {"COMMAND/HIDDEN.EXE", "MZ\0\0\0"s, 0x22, " HIDDEN.EXE   Commands/HIDDEN 5bytes "},
    {"COOKIES/INDEX.DAT", "index"s, -1, " INDEX.DAT   Cookies/INDEX.DAT 5bytes  (index)"},
    {"COOKIES/USER.TXT", "a=b\r\n"s, 0x22, " USER.TXT   Cookies/USER.TXT 5bytes  (hidden)  (TXT)"},
    {"COOKIES/SYSTEM.TXT", "a=b\r\n"s, 0x27,
     " SYSTEM.TXT   Cookies/SYSTEM.TXT 5bytes  (system, hidden, readonly)  (TXT)"},
    {"HISTORY/INDEX.DAT", "index"s, -1, " INDEX.DAT   History/Index"},
    {"HISTORY/PAGE.URL", "[url]"s, -1, " PAGE.URL   History/PAGE.URL 5bytes "},
    {"RECENT/DOC.LNK", "L\0\0\0\1"s, -1, " DOC.LNK   Recent/DOC.LNK 5bytes "},
    {"INF/SETUP.INF", "[ver]"s, -1, " SETUP.INF   Inf/SETUP.INF 5bytes  (install info)"},
    {"INF/SETUP.PNF", "\1\1\0\0\0"s, -1,
     " SETUP.PNF   Inf/SETUP.PNF 5bytes  (precompilated install info)"},
    {"INF/LAYOUT.TXT", "[ver]"s, -1, " LAYOUT.TXT   Inf/LAYOUT.TXT 5bytes TXT"},
    {"INF/MSDOS.INF", "[ver]"s, 0x03,
     " MSDOS.INF   Inf/MSDOS.INF 5bytes  (hidden, readonly)  (install info)"},
};

// Creates the files of all rows first and then lists the ten folders in one session, so a row is
// checked among its neighbours. No folder here holds enough files to reach the page break at 25
// entries, which would need an answer.
TEST_F(DirSession, EveryKindOfEntryLine) {
    for (const EntryCase& c : kEntryCases) {
        windowsFile(c.file, c.content);
        // The attribute can only be set once the file exists, and -1 must not get here because the
        // cast would turn it into 0xFF.
        if (c.attr >= 0)
            drive.setAttr(std::string("WINDOWS/") + c.file, static_cast<uint8_t>(c.attr));
    }
    const char* keywords[] = {"media",    "cursors", "help",    "fonts",  "sendto",
                              "commands", "cookies", "history", "recent", "inf"};
    // The commands are typed in this fixed order, but each row finds its own reply by keyword, so
    // the order of the table does not matter.
    std::vector<std::string> typed;
    for (const char* keyword : keywords) typed.push_back(std::string("dir/") + keyword);
    testsupport::SessionResult result = type(typed);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const EntryCase& c : kEntryCases) {
        // The part before the slash is the folder: MEDIA/CHIMES.WAV gives MEDIA, and from it the
        // keyword media.
        std::string folder = std::string(c.file).substr(0, std::string(c.file).find('/'));
        // COMMAND is the one folder in the table whose keyword is not its own name in lower case.
        std::string keyword = folder == "COMMAND" ? "commands" : folder;
        std::transform(keyword.begin(), keyword.end(), keyword.begin(), ::tolower);
        // Looks for the line anywhere in the reply, since other rows share the folder and a total
        // follows. The order of the entries is not checked here.
        EXPECT_TRUE(contains(reply(result, "dir/" + keyword), c.line))
            << c.file << "\nwanted: [" << c.line << "]\n"
            << result.output;
    }
}

// Compares whole replies, so an entry that should be skipped would show up as an extra line or in
// the total. Of the COMMAND files only EDIT.EXE is listed, and the total stays at its 100 bytes
// without the two 50-byte files.
TEST_F(DirSession, SkipsEmptyFilesFoldersAndOtherKindsAndEndsWithTheTotal) {
    windowsFile("MEDIA/CHIMES.WAV", kMono);
    windowsFile("MEDIA/EMPTY.WAV", "");
    drive.mkdir("WINDOWS/MEDIA/SUB");
    windowsFile("COMMAND/EDIT.EXE", std::string(100, 'x'));
    windowsFile("COMMAND/FORMAT.COM", std::string(50, 'x'));
    windowsFile("COMMAND/AUTO.BAT", std::string(50, 'x'));
    testsupport::SessionResult result = type({"dir/media", "dir/commands"});
    EXPECT_EQ(
        reply(result, "dir/media"),
        (std::vector<std::string>{" CHIMES.WAV   Media/CHIMES 44bytes  (WAV, mono, 22kHz, 22kb/s)",
                                  " Size 44bytes"}));
    EXPECT_EQ(reply(result, "dir/commands"),
              (std::vector<std::string>{" EDIT.EXE   Commands/EDIT 100bytes ", " Size 100bytes"}));
}

// A folder that exists but holds no files still gets its total line, with 0 bytes. Only a folder
// that is not there gives the message that no item was found.
TEST_F(DirSession, EmptyAndMissingFolders) {
    drive.mkdir("WINDOWS/FONTS");
    testsupport::SessionResult result = type({"dir/fonts", "dir/media"});
    EXPECT_EQ(reply(result, "dir/fonts"), std::vector<std::string>{" Size 0bytes"});
    EXPECT_EQ(reply(result, "dir/media"), std::vector<std::string>{" No item found"});
}

TEST_F(DirSession, SizeLineBoundaries) {
    const std::pair<size_t, const char*> cases[] = {{1024, " Size 1024bytes"},
                                                    {1025, " Size 1k"},
                                                    {1048576, " Size 1024k"},
                                                    {1048577, " Size 1M"}};
    for (auto [size, line] : cases) {
        // Writes the same name in each round, so the folder holds a single file and its total
        // equals size.
        windowsFile("FONTS/BIG.FON", std::string(size, 'f'));
        testsupport::SessionResult result = type({"dir/fonts"});
        std::vector<std::string> lines = reply(result, "dir/fonts");
        // Guards the back() below, which is undefined on an empty vector.
        ASSERT_FALSE(lines.empty()) << size;
        EXPECT_EQ(lines.back(), line) << size;
    }
}

// A bare dir prints the three lines of help, and an unknown word prints nothing at all. A further
// part after a known keyword is ignored: dir/media/extra gives the entry line and the total, which
// makes two lines.
TEST_F(DirSession, WordsDirDoesNotKnow) {
    windowsFile("MEDIA/CHIMES.WAV", kMono);
    testsupport::SessionResult result = type({"dir", "dir/junk", "dir/media/extra"});
    EXPECT_EQ(reply(result, "dir"),
              (std::vector<std::string>{" But dir what?", " For help read file torvenil.txt,",
                                        " or type readit to display this file"}));
    EXPECT_TRUE(reply(result, "dir/junk").empty());
    EXPECT_EQ(reply(result, "dir/media/extra").size(), 2u);
}

class DirPauseSession : public testsupport::InstalledSystem {
  protected:
    // count cookie files C01.TXT ... of 5 bytes; with "." and ".." the
    // search delivers count + 2 entries.
    void cookies(int count) {
        // Five bytes per file make the expected totals simple: 23 files give 115 bytes.
        for (int i = 1; i <= count; ++i) windowsFile(cookieName(i), "12345");
    }
    // Pads to two digits so that names sort in the order of their numbers, C09 before C10. This
    // holds up to 99 files.
    static std::string cookieName(int i) {
        return "COOKIES/C" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".TXT";
    }
    static std::string cookieLine(int i) {
        // Drops the 8 characters of "COOKIES/", which leaves C01.TXT for file 1.
        std::string name = cookieName(i).substr(8);
        return " " + name + "   Cookies/" + name + " 5bytes  (TXT)";
    }
    // Both ends are included, and from above to gives no lines.
    static std::vector<std::string> cookieLines(int from, int to) {
        std::vector<std::string> lines;
        for (int i = from; i <= to; ++i) lines.push_back(cookieLine(i));
        return lines;
    }
    // The parts one after the other.
    static std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> lines;
        for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
        return lines;
    }
};

const std::string kPause = " Press enter to continue or A to abort";

// 23 files and the two dot entries make exactly 25, so the page is full but no further entry asks
// for a pause.
TEST_F(DirPauseSession, TwentyFiveEntriesRunThrough) {
    cookies(23);
    EXPECT_EQ(reply(type({"dir/cookies"}), "dir/cookies"),
              join({cookieLines(1, 23), {" Size 115bytes"}}));
}

// The dot entries count towards the page although they are not shown.
TEST_F(DirPauseSession, TheTwentySixthEntryPausesUntilEnter) {
    cookies(24);
    testsupport::SessionResult result = runKeys("dir/cookies\rxa\033\r");
    EXPECT_EQ(reply(result, "dir/cookies"),
              join({cookieLines(1, 23), {kPause, cookieLine(24), " Size 120bytes"}}));
}

// The lower-case a typed first has no effect; the A after it ends the listing at once. The total
// is left out, yet the session still ends normally with exit code 0.
TEST_F(DirPauseSession, UpperCaseAAbortsWithoutTheTotal) {
    cookies(60);
    testsupport::SessionResult result = runKeys("dir/cookies\raA");
    EXPECT_EQ(reply(result, "dir/cookies"), join({cookieLines(1, 23), {kPause}}));
    EXPECT_EQ(result.exitCode, 0);
}

// The first page shows 23 files because the dot entries use two of its places. The second shows
// 25, files 24 to 48, and the remaining 12 follow the second pause. Of the three Enter keys one
// ends the command and two answer the pauses.
TEST_F(DirPauseSession, PausesEveryTwentyFiveEntries) {
    cookies(60);  // 62 entries: pauses after entries 25 and 50
    testsupport::SessionResult result = runKeys("dir/cookies\r\r\r");
    EXPECT_EQ(reply(result, "dir/cookies"), join({cookieLines(1, 23),
                                                  {kPause},
                                                  cookieLines(24, 48),
                                                  {kPause},
                                                  cookieLines(49, 60),
                                                  {" Size 300bytes"}}));
}

// A header that cannot be read ends the program with the I/O failure report,
// after the name of the entry was printed.
TEST(ListFolderFailure, UnreadableHeadersEndTheProgram) {
    using platform::seams::FileStep;
    // The file operation that is made to fail, the host error it reports, and the exit code and
    // screen text that must follow. In the rows below EACCES on open ends as 5 and EIO on read as
    // 100.
    struct Case {
        const char* keyword;
        const char* file;
        std::string content;
        FileStep step;
        int hostErrno;
        int exitCode;
        const char* screen;
    };
    // Each screen text ends at "at " because what follows it is not compared. The name has only
    // two blanks behind it, where a complete entry line has three, so the failure comes before the
    // rest of the line is printed.
    const Case cases[] = {
        {"media", "MEDIA/CHIMES.WAV", testsupport::waveHeader(1, 22050, 8), FileStep::open, EACCES,
         5, " CHIMES.WAV  Runtime error 005 at "},
        {"media", "MEDIA/CHIMES.WAV", testsupport::waveHeader(1, 22050, 8), FileStep::read, EIO,
         100, " CHIMES.WAV  Runtime error 100 at "},
        {"cursors", "CURSORS/ARROW.ANI", "RIFF", FileStep::open, EACCES, 5,
         " ARROW.ANI  Runtime error 005 at "},
        {"help", "HELP/WIN.HLP", "?_", FileStep::open, EACCES, 5,
         " WIN.HLP  Runtime error 005 at "},
    };
    for (const Case& c : cases) {
        // A new drive for each case, so that the folder holds only the file whose header is to
        // fail.
        testsupport::TempTree drive;
        drive.write(std::string("WINDOWS/") + c.file, c.content);
        testsupport::SessionSetup machine;
        machine.drives = {{'C', drive.root()}};
        machine.workDir = drive.root();
        ASSERT_EQ(testsupport::startSession(machine), "");
        testsupport::enterShell();
        // Planted only after the session has started and the shell is entered, so that the first
        // open or read it hits belongs to the listing and not to the start.
        platform::seams::failStep(c.step, 1, c.hostErrno);
        testsupport::StepOutcome listed =
            testsupport::runStep([&] { listFolder(*findFolder(c.keyword)); });
        // -1 stands for a listing that returned without ending the program, which matches none of
        // the expected codes.
        int exitCode = listed.exitCode.value_or(-1);
        std::string output = listed.output;
        // Comes before the checks, so the machine is reset for the next case whether or not they
        // hold.
        platform::resetMachine();
        EXPECT_EQ(exitCode, c.exitCode) << c.file;
        EXPECT_NE(output.find(c.screen), std::string::npos) << c.file << "\n" << output;
    }
}

}  // namespace
}  // namespace inspect
