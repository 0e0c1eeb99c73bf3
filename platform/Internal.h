// What the drive openers give the platform's own sources above the rooms;
// nothing outside platform/ includes this.
#pragma once

#include <memory>
#include <string>

namespace platform {
class Volume;
}

namespace platform::internal {

// Machine.cpp, the one place that knows the kinds of drive: the host folder
// hostPath as a drive of its own, for a look at folders that no drive maps.
// root, when given, gets its absolute host path without symbolic links.
// nullptr, with problem set to one line, when it is no folder.
std::unique_ptr<Volume> openFolderVolume(const std::string& hostPath, std::string& problem,
                                         std::string* root = nullptr);

}  // namespace platform::internal
