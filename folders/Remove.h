// remove/name/folder: moves a file out of a managed folder into its kept copy.
#pragma once

namespace folders {

void removeFromFolder();

}  // namespace folders
