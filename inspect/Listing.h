// The dir command: start-up files and managed folders, with entry notes.
#pragma once

namespace inspect {

void runDir();

}  // namespace inspect
