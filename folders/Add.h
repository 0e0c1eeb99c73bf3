// add/source/name/folder: copies a file into a managed folder.
#pragma once

namespace folders {

void addToFolder();

}  // namespace folders
