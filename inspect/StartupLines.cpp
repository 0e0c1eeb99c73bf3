#include "inspect/StartupLines.h"

#include "inspect/FolderCatalogue.h"

namespace inspect {

std::string startupFilePath(std::string_view name) {
    return driveRootOf() + std::string(name);
}

std::string numberedLine(std::string_view opening, int64_t number, std::string_view line) {
    std::string text(opening);
    text += "(" + std::to_string(number) + ")";
    text += number < 10 ? "  \"" : " \"";
    text += line;
    return text + "\"";
}

}  // namespace inspect
