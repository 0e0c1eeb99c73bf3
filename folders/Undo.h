// undo/n: takes back one logged add or remove.
#pragma once

namespace folders {

// The handler of undo: deletes the copy an Add entry made, or copies a Remove
// entry's kept copy back into its folder, and empties the slot. A removed
// file comes back with its long name, attribute byte and time stamp, and
// never over a file put into the folder meanwhile.
void undoAction();

}  // namespace folders
