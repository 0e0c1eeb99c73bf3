#include "inspect/FolderCatalogue.h"

#include "common/Numbers.h"
#include "common/State.h"

namespace inspect {

const ManagedFolder* findFolder(std::string_view keyword) {
    for (const ManagedFolder& row : kFolderCatalogue) {
        if (row.keyword == keyword) return &row;
    }
    return nullptr;
}

std::string folderPath(const ManagedFolder& row) {
    return numbers::cutText(state::systemPath("\\" + std::string(row.subdir)));
}

std::string entryPath(const ManagedFolder& row, std::string_view name) {
    return numbers::cutText(folderPath(row) + "\\" + std::string(name));
}

// The pattern brings its own leading backslash, which folderPath has to add.
std::string searchPath(const ManagedFolder& row) {
    return numbers::cutText(state::systemPath(row.searchPattern));
}

std::string driveRootOf() {
    return state::gShell.selectedSystemDir.substr(0, 3);
}

std::string_view extensionOf(std::string_view name) {
    return name.size() <= 3 ? name : name.substr(name.size() - 3);
}

bool isExpectedKind(const ManagedFolder& row, std::string_view ext) {
    for (std::string_view kind : row.expectedKinds) {
        // Unused slots are empty and must not match an empty ext.
        if (!kind.empty() && kind == ext) return true;
    }
    return false;
}

}  // namespace inspect
