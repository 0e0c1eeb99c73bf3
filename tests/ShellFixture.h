// A small machine for shell transcripts: drive C: with one installation in
// C:\WINDOWS, a working directory whose torvenil.os already names it, and
// helpers to read what a session showed.
#pragma once

#include <string>
#include <vector>

#include "tests/Session.h"
#include "tests/TempTree.h"

namespace testsupport {

struct ShellMachine {
    TempTree tree;

    ShellMachine() {
        tree.write("c/WINDOWS/WIN.COM", "MZ");
        tree.write("work/torvenil.os", "C:\\WINDOWS\\\r\n");
    }

    std::string work(const std::string& name) const { return "work/" + name; }

    SessionSetup setup(const std::string& input) const {
        SessionSetup s;
        s.drives = {{'C', tree.path("c")}};
        s.workDir = tree.path("work");
        s.input = input;
        return s;
    }

    SessionResult run(const std::string& input) const { return runSession(setup(input)); }
};

// The screen lines after the first one that equals marker (the typed line
// "]ver" for example), up to the next prompt line or the end.
inline std::vector<std::string> linesAfter(const SessionResult& result, const std::string& marker) {
    std::vector<std::string> all = result.lines();
    std::vector<std::string> out;
    size_t i = 0;
    while (i < all.size() && all[i] != marker) ++i;
    for (++i; i < all.size() && (all[i].empty() || all[i][0] != ']'); ++i) out.push_back(all[i]);
    return out;
}

// The 15 CR LF lines a history file holds for these slots.
inline std::string historyFile(const std::vector<std::string>& slots) {
    std::string text;
    for (size_t k = 0; k < 15; ++k) text += (k < slots.size() ? slots[k] : "") + "\r\n";
    return text;
}

}  // namespace testsupport
