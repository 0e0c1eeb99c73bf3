#include "inspect/StartupLines.h"

#include "inspect/FolderCatalogue.h"

namespace inspect {

bool openStartupFile(std::string_view name, platform::files::TextFile& file) {
    std::string path = driveRootOf() + std::string(name);
    if (!platform::files::findFirst(path, platform::kAttrAnyEntry)) return false;
    platform::files::openTextRead(file, path);
    platform::console::ioCheck();
    return true;
}

std::string numberedLine(std::string_view opening, int64_t number, std::string_view line) {
    std::string text(opening);
    text += "(" + std::to_string(number) + ")";
    // "(9)" with two blanks is as wide as "(10)" with one, so the quotes line up.
    text += number < 10 ? "  \"" : " \"";
    text += line;
    return text + "\"";
}

}  // namespace inspect
