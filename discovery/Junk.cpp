#include "discovery/Junk.h"

#include "common/State.h"
#include "discovery/TreeWalk.h"
#include "platform/console/Console.h"
#include "platform/files/Files.h"

namespace discovery {

namespace {

enum class FailedDeletion { ends, ignored };

struct JunkTree {
    const char* suffix;  // appended to SelectedSystemDir
    FailedDeletion onFailure;
};

constexpr JunkTree kJunkTrees[] = {
    {"\\TEMP\\", FailedDeletion::ends},
    {"TEMPOR~1\\", FailedDeletion::ignored},
};

// A listed file whose own path is too long for the file services cannot be
// deleted (and in the first tree its refusal would end the program): it is
// not junk that remove/junk can take, so it is neither counted nor deleted.
bool canBeDeleted(const std::string& path) {
    return path.size() <= platform::files::kMaxDosPath;
}

void deleteJunk(const std::string& path, FailedDeletion onFailure) {
    platform::files::eraseFile(path);
    if (onFailure == FailedDeletion::ends) {
        platform::console::ioCheck();
    } else {
        platform::takeIoResult();
    }
}

}  // namespace

std::string junkCountLine(int64_t total) {
    if (total <= 0) return {};
    return " Found " + std::to_string(total) + " junk bytes!, you can remove them by remove/junk";
}

void sweepJunk(JunkMode mode) {
    // 64 bits, so that junk above 2 GiB is reported right.
    int64_t junkTotal = 0;
    for (const JunkTree& tree : kJunkTrees) {
        WalkSteps steps;
        steps.admitSubdirectory = [](const platform::SearchEntry&, const std::string&) {
            return memoryTestOfSizeWalks();
        };
        steps.visitEntry = [&](const platform::SearchEntry& entry, const std::string& current) {
            if (entry.attr != platform::kAttrArchive) return;
            std::string path = current + entry.name;
            if (!canBeDeleted(path)) return;
            if (mode == JunkMode::remove) {
                deleteJunk(path, tree.onFailure);
            } else {
                junkTotal += entry.sizeWide;
            }
        };
        walkTree(state::systemPath(tree.suffix), steps);
    }
    if (mode == JunkMode::count) {
        std::string line = junkCountLine(junkTotal);
        if (!line.empty()) platform::console::writeLine(line);
    } else {
        platform::console::writeLine(" Removed junk data completly");
    }
}

}  // namespace discovery
