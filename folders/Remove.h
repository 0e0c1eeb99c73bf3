// remove/name/folder: moves a file out of a managed folder into its kept copy.
#pragma once

namespace folders {

// The handler of remove for a folder file: the file is copied to the kept
// copy of its name in the working directory and deleted from the folder only
// once that copy is whole; on success the action is logged, with what the
// file was besides its bytes (long name, attribute byte, time stamp). The
// kept copy takes the folder file's time stamp.
void removeFromFolder();

}  // namespace folders
