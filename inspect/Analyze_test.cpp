#include "inspect/Analyze.h"

#include <gtest/gtest.h>

#include "tests/support/ShellFixture.h"

namespace inspect {
namespace {

using testsupport::reply;

class AnalyzeSession : public testsupport::InstalledSystem {};

const std::vector<std::string> kHelpHint{" For help read file torvenil.txt,",
                                         " or type readit to display this file"};

std::string separator() {
    std::string line = " ";
    for (int i = 0; i < 72; ++i) line += "\u2500";  // code page 437 0xC4 on screen
    return line;
}

// The number is padded so that the opening quotes line up for one and two digits: (4) is followed
// by two spaces, (12) by one. Larger numbers also get one space.
std::string numbered(int n, const std::string& text) {
    return " Analyze line (" + std::to_string(n) + ")" + (n < 10 ? "  " : " ") + "\"" + text + "\"";
}

const std::string kDevice = " Analyze: this line invokes device when system starts";
const std::string kDos = " Analyze: this line set operating system startup speed";

TEST_F(AnalyzeSession, ExplainsDeviceAndDosLinesWithFileLineNumbers) {
    rootFile("CONFIG.SYS",
             "DEVICE=C:\\WINDOWS\\HIMEM.SYS\r\n"
             "device=lower.sys\r\n"
             "\r\n"
             "DEVICEHIGH=C:\\CDROM.SYS\r\n"
             "FILES=40\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
             "DOS=HIGH,UMB\r\n"
             "DEVIC\r\n"
             "DO\r\n");
    EXPECT_EQ(
        reply(type({"analyze/startup/anything"}), "analyze/startup/anything"),
        (std::vector<std::string>{numbered(1, "DEVICE=C:\\WINDOWS\\HIMEM.SYS"), kDevice,
                                  separator(), numbered(4, "DEVICEHIGH=C:\\CDROM.SYS"), kDevice,
                                  separator(), numbered(12, "DOS=HIGH,UMB"), kDos, separator()}));
}

// The first line has 7 + 400 = 407 characters. Its last 152 are dropped and not read as a line of
// their own, or DOS=HIGH would not be number 2.
TEST_F(AnalyzeSession, LongLinesAreCutAt255) {
    std::string device = "DEVICE=" + std::string(400, 'x');
    rootFile("CONFIG.SYS", device + "\r\nDOS=HIGH\r\n");
    EXPECT_EQ(reply(type({"analyze/startup"}), "analyze/startup"),
              (std::vector<std::string>{numbered(1, device.substr(0, 255)), kDevice, separator(),
                                        numbered(2, "DOS=HIGH"), kDos, separator()}));
}

// Eight explained lines weigh 24, the first total to reach the page limit of 23. Lines still
// follow, so the pause comes, and it takes "go on" as its input instead of leaving it for the
// prompt. The weight then starts again from zero, so the ninth line brings no second pause.
TEST_F(AnalyzeSession, PausesAfterEveryEighthExplainedLine) {
    std::string config;
    std::vector<std::string> expected;
    for (int i = 1; i <= 9; ++i) {
        config += "DEVICE=D" + std::to_string(i) + ".SYS\r\n";
        expected.insert(expected.end(), {numbered(i, "DEVICE=D" + std::to_string(i) + ".SYS"),
                                         kDevice, separator()});
        // The prompt stays on its line; the typed text is echoed after it.
        if (i == 8) expected.push_back(" Press enter to continuego on");
    }
    rootFile("CONFIG.SYS", config + "FILES=40\r\n");
    EXPECT_EQ(reply(type({"analyze/startup", "go on"}), "analyze/startup"), expected);
}

TEST_F(AnalyzeSession, NoPauseWhenTheFileEndsWithTheEighth) {
    std::string config;
    for (int i = 1; i <= 8; ++i) config += "DOS=HIGH\r\n";
    rootFile("CONFIG.SYS", config);
    // Eight explained lines of three rows each make 24; a pause prompt would add a row.
    EXPECT_EQ(reply(type({"analyze/startup"}), "analyze/startup").size(), 24u);
}

TEST_F(AnalyzeSession, LineNumbersDoNotWrapAt256AndMissingConfigIsSilent) {
    std::string config;
    for (int i = 1; i < 256; ++i) config += "\r\n";
    rootFile("CONFIG.SYS", config + "DOS=HIGH\r\n");
    EXPECT_EQ(reply(type({"analyze/startup"}), "analyze/startup"),
              (std::vector<std::string>{numbered(256, "DOS=HIGH"), kDos, separator()}));
    drive.write("CONFIG.SYS", "");
    std::remove(drive.path("CONFIG.SYS").c_str());
    // Without config.sys the command returns before it prints anything, so not even a "Not found"
    // is expected.
    EXPECT_TRUE(reply(type({"analyze/startup"}), "analyze/startup").empty());
}

// The three forms lack both words, the name, and the subject. In the last, the double slash leaves
// word 2 empty while word 3 is filled, so a check of the name alone would let it pass.
TEST_F(AnalyzeSession, ArgumentsItRefuses) {
    testsupport::SessionResult result = type({"analyze", "analyze/media", "analyze//x.lnk"});
    std::vector<std::string> refusal{" But analyze what?"};
    refusal.insert(refusal.end(), kHelpHint.begin(), kHelpHint.end());
    for (const char* typed : {"analyze", "analyze/media", "analyze//x.lnk"}) {
        EXPECT_EQ(reply(result, typed), refusal) << typed;
    }
}

const char* const kNotExecutable =
    " This file is not executable but folder Commands should contain executables";

// The reply for an entry that does not belong in its folder: the entry line,
// why, and the remove command (its words after "remove/") that would take it out.
std::vector<std::string> misplaced(const std::string& entry, const std::string& why,
                                   const std::string& removeWords) {
    return {entry, why, " so, it can be removed from folder by command: remove/" + removeWords};
}

TEST_F(AnalyzeSession, FolderEntriesAndTheAdvice) {
    windowsFile("COMMAND/README.TXT", std::string(120, 'r'));
    windowsFile("COMMAND/FORMAT.COM", std::string(30, 'f'));
    windowsFile("COMMAND/EDIT.EXE", std::string(31, 'e'));
    drive.mkdir("WINDOWS/COMMAND/SUB");
    windowsFile("SENDTO/NOTES.TXT", "notes");
    windowsFile("SENDTO/MAIL.LNK", "L\1\2\3");
    windowsFile("MEDIA/CHIMES.WAV", testsupport::waveHeader(1, 22050, 8));
    windowsFile("MEDIA/DING.WAV", testsupport::waveHeader(1, 22050, 8) + "more");
    windowsFile("COOKIES/X", "x");
    struct Case {
        const char* typed;
        std::vector<std::string> lines;
    };
    // Sizes follow from the files above: a bare wave header is 44 bytes, and "more" makes ding.wav
    // 48. The pattern *.wav reports one match only, under the typed text. The folder SUB is found
    // too, with 0 bytes, and having no executable extension it draws the advice. The cookies line
    // stays silent although its file exists, since a folder that is not analyzed gets no reply,
    // not even "Not found".
    const Case cases[] = {
        {"analyze/commands/readme.txt",
         misplaced(" Analyze: readme.txt 120bytes", kNotExecutable, "readme.txt/commands")},
        {"analyze/commands/format.com", {" Analyze: format.com 30bytes"}},
        {"analyze/commands/edit.exe", {" Analyze: edit.exe 31bytes"}},
        {"analyze/commands/sub", misplaced(" Analyze: sub 0bytes", kNotExecutable, "sub/commands")},
        {"analyze/sendto/notes.txt",
         misplaced(" Analyze: notes.txt 5bytes",
                   " This file is not link but folder SendTo should contain links",
                   "notes.txt/sendto")},
        {"analyze/sendto/mail.lnk", {" Analyze: mail.lnk 4bytes"}},
        {"analyze/media/*.wav", {" Analyze: *.wav 44bytes"}},
        {"analyze/media/ding.wav", {" Analyze: ding.wav 48bytes"}},
        {"analyze/media/nothere.wav", {" Not found"}},
        {"analyze/fonts/x.ttf", {" Not found"}},
        {"analyze/cookies/x", {}},
        {"analyze/inf/x", {}},
    };
    std::vector<std::string> typed;
    // All cases run in one session and each reply is looked up by its typed text, so no two cases
    // may type the same line.
    for (const Case& c : cases) typed.push_back(c.typed);
    testsupport::SessionResult result = type(typed);
    for (const Case& c : cases) EXPECT_EQ(reply(result, c.typed), c.lines) << c.typed;
}

// Accepted arguments mark the line for the history, refused ones do not.
TEST_F(AnalyzeSession, AcceptedLinesEnterTheHistory) {
    testsupport::SessionResult result =
        type({"analyze/cookies/x", "analyze/media", "analyze/startup"});
    // The history file is read only after a normal end of the session, since the shell saves it on
    // exit.
    ASSERT_EQ(result.exitCode, 0);
    std::string history = work.read("torvenil.his");
    // The cookies line is kept although it printed nothing, while analyze/media is refused for its
    // lack of a name. The text is cut at the first empty line, where the filled slots end.
    EXPECT_EQ(history.substr(0, history.find("\r\n\r\n")), "analyze/cookies/x\r\nanalyze/startup");
}

}  // namespace
}  // namespace inspect
