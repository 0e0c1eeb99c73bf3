// The shell's driver: start-up, the prompt loop and shutdown.
#pragma once

namespace shell {

// The whole run: start-up, prompt loop, shutdown. Ends by platform::console::endProgram.
[[noreturn]] void runShell();

}  // namespace shell
