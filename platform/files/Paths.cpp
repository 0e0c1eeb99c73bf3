/*
 * Splits a DOS path into a base and a list of components in one pass, resolving dots as they come.
 * Apart from the drive letter, which becomes upper case, the text keeps its case. The list never
 * comes back empty, so a caller may take its last component unchecked.
 */
#include "platform/files/Paths.h"

#include <algorithm>

namespace platform::files {

namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upperLetter(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

DosPath parseDosPath(std::string_view path) {
    DosPath out;
    if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) {
        out.base = PathBase::drive;
        out.drive = upperLetter(path[0]);
        path.remove_prefix(2);
    } else if (!path.empty() && path[0] == '\\') {
        out.base = PathBase::currentDriveRoot;
    }
    // One allocation for the parts: a walk parses two paths a folder.
    out.parts.reserve(static_cast<size_t>(std::count(path.begin(), path.end(), '\\')) + 1);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (!out.parts.empty()) out.parts.pop_back();
        } else if (!part.empty() && part != ".") {
            out.parts.emplace_back(part);
        }
        start = end + 1;
    }
    out.trailingSeparator = !path.empty() && path.back() == '\\';
    // "C:\A\" gives "A" and an empty component; "C:\A\.." pops "A", leaves nothing and gets the
    // empty one alone.
    if (out.trailingSeparator || out.parts.empty()) out.parts.emplace_back();
    return out;
}

}  // namespace platform::files
