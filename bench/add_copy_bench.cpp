// Times the add command on one large file, in-process, as the shell runs it:
// the 4-byte copy through the CopyBuffer and the file layer below it.
//
// Usage: add_copy_bench DRIVE_DIR RUNS
// DRIVE_DIR is drive C: and must hold BIG.BIN and an empty WINDOWS/MEDIA.
// Prints the wall time of every run and the median, in seconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/State.h"
#include "folders/Add.h"
#include "platform/Machine.h"
#include "platform/base/TestSeams.h"
#include "platform/console/Console.h"
#include "platform/console/Program.h"
#include "platform/files/Files.h"

namespace {

// One add of C:\BIG.BIN into the media folder; false when it did not finish.
bool addOnce(double& seconds) {
    auto& words = state::gShell.commandLine.words;
    words.fill("");
    words[1] = "add";
    words[2] = "c:\\big.bin";
    words[3] = "big.bin";
    words[4] = "media";
    platform::seams::captureConsole("");
    auto start = std::chrono::steady_clock::now();
    try {
        folders::addToFolder();
    } catch (const platform::console::ProgramEnd& end) {
        std::fprintf(stderr, "add ended the program with %d:\n%s", end.exitCode,
                     platform::seams::capturedOutput().c_str());
        return false;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string output = platform::seams::capturedOutput();
    if (output.find(" completly") == std::string::npos) {
        std::fprintf(stderr, "add did not copy:\n%s", output.c_str());
        return false;
    }
    platform::files::eraseFile("c:\\windows\\media\\big.bin");
    platform::console::ioCheck();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DRIVE_DIR RUNS\n", argv[0]);
        return 2;
    }
    int runs = std::atoi(argv[2]);
    platform::MachineSetup setup;
    setup.drives = {{'C', argv[1]}};
    setup.workingDirectory = argv[1];
    std::string problem = platform::startMachine(setup);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }
    state::gShell.selectedSystemDir = "C:\\WINDOWS\\";
    state::gShell.copyBuffer.bytes.assign(65535, 0);
    state::gShell.copyBuffer.size = 65535;
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        double seconds = 0;
        if (!addOnce(seconds)) return 1;
        if (i > 0) times.push_back(seconds);  // the first run only warms up
        if (i > 0) std::printf("run %d: %.3f s\n", i, seconds);
    }
    std::sort(times.begin(), times.end());
    size_t n = times.size();
    double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    std::printf("median %.6f\n", median);
    platform::resetMachine();
    return 0;
}
