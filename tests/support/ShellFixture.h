// The machine most transcripts run on: drive C: with one installation in
// C:\WINDOWS, a working directory whose torvenil.os already names it, and
// helpers to read what a session showed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/SessionFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace testsupport {

// Drive C: and the working directory, each a fresh temporary tree, and the
// session on them.
struct SessionTrees {
    TempTree drive;  // drive C:
    TempTree work;   // the working directory

    // A session on exactly these keystrokes.
    SessionSetup setup(const std::string& input) const {
        return {.drives = {{'C', drive.root()}}, .workDir = work.root(), .input = input};
    }
};

// The content of WIN.COM that adds nothing to the system size, so that a
// size shown is what the test put on the drive.
inline const std::string kEmptyWinCom;

struct ShellMachine : SessionTrees {
    // winCom is the content of C:\WINDOWS\WIN.COM (its size counts in the
    // system size the start-up report shows).
    explicit ShellMachine(const std::string& winCom = "MZ") {
        drive.write("WINDOWS/WIN.COM", winCom);
        work.write("torvenil.os", "C:\\WINDOWS\\\r\n");
    }

    // Writes a file under C:\WINDOWS (rel uses slashes).
    void windowsFile(const std::string& rel, const std::string& content) {
        drive.write("WINDOWS/" + rel, content);
    }

    // Writes a file at the root of drive C:.
    void rootFile(const std::string& name, const std::string& content) {
        drive.write(name, content);
    }

    // A file of size bytes on drive C:, sparse so that gigabytes cost nothing.
    void sized(const std::string& rel, int64_t size) {
        drive.write(rel, "");
        std::filesystem::resize_file(drive.path(rel), static_cast<uintmax_t>(size));
    }

    // Runs a session on exactly these keystrokes.
    SessionResult run(const std::string& input) const { return runSession(setup(input)); }

    // Runs a session on these keystrokes, then exit.
    SessionResult runKeys(const std::string& keys) const { return run(keys + "exit\r"); }

    // Runs a session that types lines (each ended with Enter), then exit.
    SessionResult type(const std::vector<std::string>& lines) const {
        std::string keys;
        for (const std::string& line : lines) keys += line + "\r";
        return runKeys(keys);
    }
};

// The same machine as a test fixture, for TEST_F.
class InstalledSystem : public ::testing::Test, public ShellMachine {};

// The screen lines a command printed: those after the prompt line that echoed
// it (the nth such line, counting from 1), up to the next prompt.
inline std::vector<std::string> reply(const SessionResult& result, const std::string& typed,
                                      int nth = 1) {
    std::vector<std::string> lines = result.lines();
    std::vector<std::string> out;
    size_t i = 0;
    for (int seen = 0; i < lines.size(); ++i) {
        if (lines[i] == "]" + typed && ++seen == nth) break;
    }
    for (++i; i < lines.size() && !lines[i].starts_with("]"); ++i) out.push_back(lines[i]);
    return out;
}

// The start-up report: the lines before the first prompt.
inline std::vector<std::string> startupLines(const SessionResult& result) {
    std::vector<std::string> out;
    for (const std::string& line : result.lines()) {
        if (line.starts_with("]")) break;
        out.push_back(line);
    }
    return out;
}

// True when one of lines equals line exactly.
inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) return true;
    }
    return false;
}

// A screen line as a reader sees it: trailing blanks are invisible.
inline std::string trimmed(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// How many screen lines read text, trailing blanks aside.
inline int countShown(const SessionResult& r, const std::string& text) {
    int count = 0;
    for (const std::string& line : r.lines()) count += trimmed(line) == trimmed(text) ? 1 : 0;
    return count;
}

// True when some screen line reads text, trailing blanks aside.
inline bool shows(const SessionResult& r, const std::string& text) {
    return countShown(r, text) > 0;
}

// The 15 CR LF lines a history file holds for these slots.
inline std::string historyFile(const std::vector<std::string>& slots) {
    std::string text;
    for (size_t k = 0; k < 15; ++k) text += (k < slots.size() ? slots[k] : "") + "\r\n";
    return text;
}

}  // namespace testsupport
