/*
 * Gives fuzz targets a scratch tree, a started session and the output of single steps. startRun
 * must come before the steps of each input: it starts the session, forgets the output taken
 * earlier and sets the work budget. After that, takeOutput returns the text added since the last
 * take, and finding aborts the process when a check fails.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/base/TestSeams.h"
#include "tests/support/SessionFixture.h"

namespace fuzzing {

namespace {

constexpr uint64_t kMaxListings = 20000;
// 8 shifted by 20 bits is 8 * 1048576 = 8388608 bytes.
constexpr uint64_t kMaxOutputBytes = 8u << 20;

std::string gTaken;  // output of earlier takes, so that takeOutput only returns the new part

}  // namespace

// The last screenful a run printed, on stderr, when transcripts are asked for.
void showTail() {
    std::string output = platform::seams::capturedOutput();
    // Of 10000 bytes the first 6000 go and the last 4000 stay.
    if (output.size() > 4000) output.erase(0, output.size() - 4000);
    showTranscript(output);
}

void limitWork() {
    platform::seams::limitWork(
        platform::seams::WorkBudget{kMaxListings, kMaxOutputBytes, showTail});
}

testsupport::TempTree& scratch() {
    // Made on first use and destroyed at exit, so no scratch tree is left.
    static testsupport::TempTree tree;
    return tree;
}

void emptyFolder(const std::string& rel) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::path dir = scratch().path(rel);
    for (auto it = fs::recursive_directory_iterator(dir, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // A folder gets its owner rights before increment steps into it; without them its entries
        // could be neither listed nor deleted.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir, ignored);
    // Errors were ignored up to here, but this overload throws, so a run does not go on without
    // its folder.
    fs::create_directories(dir);
}

void finding(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "FINDING: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    std::abort();
}

void startRun(const std::string& driveRel, const std::string& workRel, std::string_view keys,
              const std::string& selectedSystemDir) {
    testsupport::SessionSetup setup;
    setup.drives = {{'C', scratch().path(driveRel)}};
    setup.workDir = scratch().path(workRel);
    setup.input = std::string(keys);
    std::string problem = testsupport::startSession(setup);
    if (!problem.empty()) finding("the scratch machine does not start", problem);
    testsupport::enterShell(selectedSystemDir);
    // A length left from an earlier run would hide the start of this one: after 500 old bytes, a
    // new capture of 700 would yield only its last 200.
    gTaken.clear();
    limitWork();
}

void showTranscript(const std::string& output) {
    static const bool show = std::getenv("TORVENIL_FUZZ_SHOW") != nullptr;
    // fwrite takes the length, so zero bytes in the output do not cut it short.
    if (show) std::fwrite(output.data(), 1, output.size(), stderr);
}

std::string takeOutput() {
    std::string all = platform::seams::capturedOutput();
    if (all.size() < gTaken.size()) gTaken.clear();  // a new capture since
    // With 300 bytes taken before and 420 captured now, the last 120 are returned.
    std::string fresh = all.substr(gTaken.size());
    gTaken = std::move(all);
    return fresh;
}

}  // namespace fuzzing
