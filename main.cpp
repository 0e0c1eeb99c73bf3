// torvenil: the maintenance shell for one DOS-based Windows installation.
#include <cstdio>
#include <string>

#include "Arguments.h"
#include "platform/Machine.h"
#include "platform/console/Console.h"
#include "platform/console/Program.h"
#include "shell/Shell.h"

int main(int argc, char** argv) {
    arguments::Outcome outcome = arguments::parseCommandLine(argc, argv);
    if (outcome.kind == arguments::Outcome::Kind::exitNow) return outcome.exitCode;
    if (outcome.kind == arguments::Outcome::Kind::listDrives)
        return arguments::printDrives(outcome.setup);
    std::string problem = platform::startMachine(outcome.setup);
    if (!problem.empty()) {
        std::fprintf(stderr, "torvenil: %s\n", problem.c_str());
        return 2;
    }
    int exitCode = 0;
    try {
        shell::runShell();
    } catch (const platform::console::ProgramEnd& end) {
        exitCode = end.exitCode;
    }
    platform::console::restoreTerminal();
    // The hint looks at the drives, so it comes before they are closed.
    std::string hint = arguments::hintAfterRun();
    for (const std::string& line : platform::closeDrives())
        std::fprintf(stderr, "%s\n", line.c_str());
    if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
    return exitCode;
}
