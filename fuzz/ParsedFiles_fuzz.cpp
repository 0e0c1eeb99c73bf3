// Fuzz target: the files the shell reads and judges. The first byte chooses
// the file, the rest is its content:
//   0 config.sys, through dir/startup, analyze/startup and the overview
//   1 autoexec.bat, through dir/startup
//   2 WIN.INI, through the wash: outside the rewritten lines the washed file
//     must be the original byte for byte
//   3 a WAV file in MEDIA, 4 an ANI file in CURSORS, 5 an HLP file in HELP,
//   6 an INF file in INF and a LNK file in SENDTO: listed and analyzed
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/Wash.h"
#include "fuzz/FuzzSupport.h"
#include "inspect/Analyze.h"
#include "inspect/FolderCatalogue.h"
#include "inspect/Listing.h"
#include "inspect/Overview.h"
#include "platform/names/CodePage.h"
#include "tests/support/SessionFixture.h"

namespace {

using fuzzing::finding;
using fuzzing::mustRun;
using fuzzing::runStep;
using fuzzing::scratch;

const std::string kDrive = "drive";
const std::string kWork = "work";
const std::string kWindows = kDrive + "/WINDOWS/";

// The folders a listing needs, laid anew for every input.
void layDrive() {
    fuzzing::emptyFolder(kDrive);
    fuzzing::emptyFolder(kWork);
    scratch().write(kWindows + "WIN.COM", "MZ");
    for (const char* folder : {"MEDIA", "CURSORS", "HELP", "INF", "SENDTO"}) {
        scratch().mkdir(kWindows + folder);
    }
}

// Every line a start-up listing quotes is text of the file, as the screen
// shows it.
void checkQuoted(const fuzzing::StepOutcome& outcome, std::string_view opening,
                 const std::string& content) {
    std::string shown = platform::names::toUtf8(content);
    // The lines as written, not as a screen shows them: a backspace or a
    // bell of the file passes through to the terminal as it would in DOS.
    std::vector<std::string> written;
    for (size_t at = 0; at < outcome.output.size();) {
        size_t end = outcome.output.find("\r\n", at);
        if (end == std::string::npos) end = outcome.output.size();
        written.push_back(outcome.output.substr(at, end - at));
        at = end + 2;
    }
    for (const std::string& line : written) {
        if (!line.starts_with(opening)) continue;
        size_t open = line.find('"');
        if (open == std::string::npos || line.back() != '"' || line.size() < open + 2)
            finding("a start-up line is not quoted", line);
        std::string text = line.substr(open + 1, line.size() - open - 2);
        if (shown.find(text) == std::string::npos)
            finding("a start-up line shows text the file does not hold", line);
    }
}

void checkStartupFile(const std::string& name, const std::string& content) {
    scratch().write(kDrive + "/" + name, content);
    fuzzing::startRun(kDrive, kWork, std::string(64, '\r'));
    checkQuoted(mustRun("dir/startup", inspect::listStartupFiles), " StartUp line (", content);
    checkQuoted(mustRun("analyze/startup", inspect::analyzeStartupLines), " Analyze line (",
                content);
    mustRun("the overview", inspect::printSystemOverview);
}

// The lines of text as the text files read them, each with its line end:
// CR LF, a CR alone or a line feed alone.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            end = text.size();
        } else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
            end += 2;
        } else {
            end += 1;
        }
        lines.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

bool endsWithKey(std::string_view kept) {
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    };
    std::string tail = lower(kept);
    return tail.ends_with("wallpaper") || tail.ends_with("pattern");
}

// A washed line is its original up to a key, then "=(None)" and CR LF.
void checkWashed(const std::string& original, const std::string& washed) {
    std::string text = original.substr(0, original.find('\x1a'));
    if (washed == original) return;  // nothing to wash, left untouched
    std::vector<std::string> before = splitLines(text);
    std::vector<std::string> after = splitLines(washed);
    if (before.size() != after.size()) finding("the wash changed the number of lines", washed);
    for (size_t i = 0; i < before.size(); ++i) {
        if (after[i] == before[i]) continue;
        constexpr std::string_view kNone = "=(None)\r\n";
        std::string_view line = after[i];
        if (!line.ends_with(kNone))
            finding("the wash changed a line it did not rewrite", before[i] + "->" + after[i]);
        std::string_view kept = line.substr(0, line.size() - kNone.size());
        if (!std::string_view(before[i]).starts_with(kept) || !endsWithKey(kept))
            finding("a rewritten line does not keep its key", before[i] + "->" + after[i]);
    }
}

void checkWinIni(const std::string& content) {
    std::string path = kWindows + "WIN.INI";
    scratch().write(path, content);
    fuzzing::startRun(kDrive, kWork, "");
    fuzzing::StepOutcome outcome = mustRun("the wash", desktop::washDesktop);
    if (!outcome.output.empty()) finding("a wash that worked printed", outcome.output);
    if (scratch().exists(kWork + "/___wash")) finding("a wash that worked left ___wash");
    checkWashed(content, scratch().read(path));
}

struct NotedFile {
    const char* keyword;
    const char* rel;
};

constexpr NotedFile kNotedFiles[] = {
    {"media", "MEDIA/FUZZ.WAV"}, {"cursors", "CURSORS/FUZZ.ANI"}, {"help", "HELP/FUZZ.HLP"},
    {"inf", "INF/FUZZ.INF"},     {"sendto", "SENDTO/FUZZ.LNK"},
};

void checkNotes(int kind, const std::string& content) {
    std::vector<NotedFile> files{kNotedFiles[kind - 3]};
    if (kind == 6) files.push_back(kNotedFiles[4]);
    for (const NotedFile& file : files) scratch().write(kWindows + file.rel, content);
    for (const NotedFile& file : files) {
        const inspect::ManagedFolder* row = inspect::findFolder(file.keyword);
        fuzzing::startRun(kDrive, kWork, "");
        fuzzing::StepOutcome listed = runStep([row] { inspect::listFolder(*row); });
        fuzzing::showTranscript(listed.output);
        if (listed.exitCode) finding("a listing ended the program", listed.output);
        std::vector<std::string> lines = testsupport::screenLines(listed.output);
        // An empty file is counted but not shown.
        size_t shown = content.empty() ? 0 : 1;
        if (lines.size() != shown + 1 || !lines[shown].starts_with(" Size"))
            finding("a one-file listing is not one line and its size", listed.output);
        fuzzing::StepOutcome analyzed =
            runStep([row] { inspect::analyzeFolderEntry(*row, "*.*"); });
        if (analyzed.exitCode) finding("analyze ended the program", analyzed.output);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int kind = data[0] % 7;
    std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    layDrive();
    switch (kind) {
        case 0:
            checkStartupFile("config.sys", content);
            break;
        case 1:
            checkStartupFile("autoexec.bat", content);
            break;
        case 2:
            checkWinIni(content);
            break;
        default:
            checkNotes(kind, content);
            break;
    }
    return 0;
}
