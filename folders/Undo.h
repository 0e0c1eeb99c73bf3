// undo/n: takes back one logged add or remove.
#pragma once

namespace folders {

void undoAction();

}  // namespace folders
