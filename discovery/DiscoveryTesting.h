// Helpers shared by the discovery tests: sessions on a few drives and screen
// lines compared as a reader sees them (trailing blanks are invisible).
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/Session.h"

namespace discovery::testing {

inline testsupport::SessionSetup sessionOn(std::vector<platform::DriveMapping> drives,
                                           const std::string& workDir, const std::string& input) {
    testsupport::SessionSetup setup;
    setup.drives = std::move(drives);
    setup.workDir = workDir;
    setup.input = input;
    return setup;
}

inline std::string trimmed(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// How many screen lines read text, trailing blanks aside.
inline int countShown(const testsupport::SessionResult& r, const std::string& text) {
    std::vector<std::string> lines = r.lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return trimmed(l) == trimmed(text);
    }));
}

inline bool shows(const testsupport::SessionResult& r, const std::string& text) {
    return countShown(r, text) > 0;
}

}  // namespace discovery::testing
