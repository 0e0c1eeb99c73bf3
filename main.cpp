// torvenil: the maintenance shell for one DOS-based Windows installation.
#include <cstdio>

#include "platform/Console.h"
#include "platform/Machine.h"
#include "platform/Program.h"
#include "shell/Shell.h"

int main(int argc, char** argv) {
    platform::CommandLineOutcome outcome = platform::parseCommandLine(argc, argv);
    if (outcome.kind == platform::CommandLineOutcome::Kind::exitNow) return outcome.exitCode;
    std::string problem = platform::startMachine(outcome.setup);
    if (!problem.empty()) {
        std::fprintf(stderr, "torvenil: %s\n", problem.c_str());
        return 2;
    }
    int exitCode = 0;
    try {
        shell::runShell();
    } catch (const platform::ProgramEnd& end) {
        exitCode = end.exitCode;
    }
    platform::console::restoreTerminal();
    return exitCode;
}
