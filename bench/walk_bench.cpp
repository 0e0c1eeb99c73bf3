// In-process timings of the tree walk, for profiling (perf, callgrind) without
// the shell around it. The tree is generated once in a temporary directory:
// 200 folders of 100 files below C:\WINDOWS\, plus TEMP.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/State.h"
#include "discovery/Junk.h"
#include "discovery/TreeWalk.h"
#include "platform/Machine.h"
#include "platform/base/TestSeams.h"

namespace fs = std::filesystem;

namespace {

// The name is cut at 31 characters; the longest prefix used here has 20, which leaves 11 for the
// process id.
std::string numbered(const char* prefix, int n, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d%s", prefix, n, extension);
    return name;
}

struct BenchTree {
    BenchTree() {
        root = fs::temp_directory_path() / numbered("torvenil-walk-bench-", ::getpid(), "");
        for (int d = 0; d < 200; ++d) {
            // Folder d goes below D(d / 20), so D0 to D9 hold 20 folders each while the S numbers
            // run on: folder 45 is WINDOWS/D2/S45.
            fs::path dir = root / "WINDOWS" / numbered("D", d / 20, "") / numbered("S", d, "");
            fs::create_directories(dir);
            for (int f = 0; f < 100; ++f) {
                std::ofstream(dir / numbered("F", f, ".DLL")) << std::string(f, 'x');
            }
        }
        fs::create_directories(root / "WINDOWS" / "TEMP");
        for (int f = 0; f < 100; ++f) {
            std::ofstream(root / "WINDOWS" / "TEMP" / numbered("J", f, ".TMP")) << "j";
        }
        platform::MachineSetup setup;
        setup.drives.push_back({'C', root.string()});
        setup.workingDirectory = root.string();
        platform::startMachine(setup);
        platform::seams::captureConsole("");
        state::gShell.selectedSystemDir = "C:\\WINDOWS\\";
    }
    // The machine is taken down first, while the directory behind its drive C: still exists. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    ~BenchTree() {
        platform::resetMachine();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

// Built at the first call and shared by both benchmarks; the static is destroyed at normal exit,
// which removes the directory again.
BenchTree& tree() {
    static BenchTree t;
    return t;
}

void BM_WalkWholeTree(benchmark::State& s) {
    // Called before the timed loop, so that making the tree is not measured.
    tree();
    // Adds up over all iterations, so the items per second reported are single entries visited.
    int64_t entries = 0;
    discovery::WalkSteps steps;
    steps.admitSubdirectory = [](const platform::SearchEntry&, const std::string&) {
        return discovery::memoryTestOfSizeWalks();
    };
    steps.visitEntry = [&entries](const platform::SearchEntry&, const std::string&) { ++entries; };
    for (auto _ : s) discovery::walkTree("C:\\WINDOWS\\\\", steps);
    s.SetItemsProcessed(entries);
}
BENCHMARK(BM_WalkWholeTree)->Unit(benchmark::kMillisecond);

void BM_JunkCount(benchmark::State& s) {
    tree();
    for (auto _ : s) discovery::sweepJunk(discovery::JunkMode::count);
}
BENCHMARK(BM_JunkCount)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
