// The shell's driver, prompt loop, command line, history and dispatch.
#pragma once

namespace shell {

// The whole run: start-up, prompt loop, shutdown. Ends by platform::endProgram.
[[noreturn]] void runShell();

void printHelpHint();

}  // namespace shell
