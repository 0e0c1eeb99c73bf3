// Helpers shared by the discovery tests: sessions on a few drives, and the
// installed machine as the size tests want it.
#pragma once

#include <string>
#include <vector>

#include "tests/Session.h"
#include "tests/ShellFixture.h"

namespace discovery::testing {

inline testsupport::SessionSetup sessionOn(std::vector<platform::DriveMapping> drives,
                                           const std::string& workDir, const std::string& input) {
    testsupport::SessionSetup setup;
    setup.drives = std::move(drives);
    setup.workDir = workDir;
    setup.input = input;
    return setup;
}

// The content of WIN.COM that adds nothing to the system size, so that a
// size shown is what the test put on the drive.
inline const std::string kEmptyWinCom;

}  // namespace discovery::testing
