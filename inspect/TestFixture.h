// Test-only: a machine with one Windows installation at C:\WINDOWS and a
// separate working directory whose system list names it, for transcripts of
// the inspection commands.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Session.h"
#include "tests/TempTree.h"

namespace inspect::testing {

class InstalledSystem : public ::testing::Test {
  protected:
    InstalledSystem() {
        drive.write("WINDOWS/WIN.COM", "marker");
        work.write("torvenil.os", "C:\\WINDOWS\\\r\n");
    }

    // Writes a file under C:\WINDOWS (rel uses slashes).
    void windowsFile(const std::string& rel, const std::string& content) {
        drive.write("WINDOWS/" + rel, content);
    }

    // Runs a session that types lines (each ended with Enter, then exit).
    testsupport::SessionResult run(const std::vector<std::string>& lines) {
        std::string keys;
        for (const std::string& line : lines) keys += line + "\r";
        return runKeys(keys);
    }

    // Runs a session on exactly these keystrokes, then exit.
    testsupport::SessionResult runKeys(const std::string& keys) {
        testsupport::SessionSetup setup;
        setup.drives = {{'C', drive.root()}};
        setup.workDir = work.root();
        setup.input = keys + "exit\r";
        return testsupport::runSession(setup);
    }

    // Writes a file at the root of drive C:.
    void rootFile(const std::string& name, const std::string& content) {
        drive.write(name, content);
    }

    testsupport::TempTree drive;
    testsupport::TempTree work;
};

// The screen lines a command printed: those after the prompt line that echoed
// it (the nth such line, counting from 1), up to the next prompt.
inline std::vector<std::string> reply(const testsupport::SessionResult& result,
                                      const std::string& typed, int nth = 1) {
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
inline std::vector<std::string> startupLines(const testsupport::SessionResult& result) {
    std::vector<std::string> out;
    for (const std::string& line : result.lines()) {
        if (line.starts_with("]")) break;
        out.push_back(line);
    }
    return out;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) return true;
    }
    return false;
}

}  // namespace inspect::testing
