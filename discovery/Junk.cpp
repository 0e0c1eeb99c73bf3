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
    const char* folder;  // its name in SelectedSystemDir
    FailedDeletion onFailure;
};

constexpr JunkTree kJunkTrees[] = {
    {"\\TEMP\\", "TEMP", FailedDeletion::ends},
    {"TEMPOR~1\\", "TEMPOR~1", FailedDeletion::ignored},
};
constexpr int kTrees = 2;

// A listed file whose own path is too long for the file services cannot be
// deleted (and in the first tree its refusal would end the program): it is
// not junk that remove/junk can take, so it is neither counted nor deleted.
bool canBeDeleted(size_t pathSize) {
    return pathSize <= platform::files::kMaxDosPath;
}

bool isJunk(const platform::SearchEntry& entry) {
    return entry.attr == platform::kAttrArchive;
}

void deleteJunk(const std::string& path, FailedDeletion onFailure) {
    platform::files::eraseFile(path);
    if (onFailure == FailedDeletion::ends) {
        platform::console::ioCheck();
    } else {
        platform::takeIoResult();
    }
}

// The text with every run of backslashes taken as one, as paths are read.
std::string singleSeparators(std::string_view path) {
    std::string out;
    for (char c : path) {
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        out += c;
    }
    return out;
}

// Where the size walk lists a tree's root. The tree's own walk may name the
// same folder with one backslash fewer: its paths are that much shorter,
// which decides what it can list and delete. Empty when the two roots name
// different folders (a SelectedSystemDir without its closing backslash).
std::string walkRootOf(const JunkTree& tree, size_t& shorterBy) {
    std::string walkRoot = state::systemPath("\\") + tree.folder + "\\";
    std::string ownRoot = state::systemPath(tree.suffix);
    if (singleSeparators(walkRoot) != singleSeparators(ownRoot) ||
        ownRoot.size() > walkRoot.size()) {
        return {};
    }
    shorterBy = walkRoot.size() - ownRoot.size();
    return walkRoot;
}

void walkJunkTree(const JunkTree& tree, JunkMode mode, int64_t& junkTotal) {
    WalkSteps steps;
    steps.admitSubdirectory = [](const platform::SearchEntry&, const std::string&) {
        return memoryTestOfSizeWalks();
    };
    steps.visitEntry = [&](const platform::SearchEntry& entry, const std::string& current) {
        if (!isJunk(entry)) return;
        std::string path = current + entry.name;
        if (!canBeDeleted(path.size())) return;
        if (mode == JunkMode::remove) {
            deleteJunk(path, tree.onFailure);
        } else {
            junkTotal += entry.sizeWide;
        }
    };
    walkTree(state::systemPath(tree.suffix), steps);
}

void printCount(int64_t junkTotal) {
    std::string line = junkCountLine(junkTotal);
    if (!line.empty()) platform::console::writeLine(line);
}

}  // namespace

std::string junkCountLine(int64_t total) {
    if (total <= 0) return {};
    return " Found " + std::to_string(total) + " junk bytes!, you can remove them by remove/junk";
}

JunkNotes startJunkNotes() {
    JunkNotes notes;
    for (int t = 0; t < kTrees; ++t) {
        JunkNotes::Tree& tree = notes.trees[t];
        tree.walkRoot = walkRootOf(kJunkTrees[t], tree.shorterBy);
    }
    return notes;
}

int junkTreeOf(const JunkNotes& notes, std::string_view walkPath) {
    for (int t = 0; t < kTrees; ++t) {
        const std::string& root = notes.trees[t].walkRoot;
        if (!root.empty() && walkPath.starts_with(root)) return t;
    }
    return -1;
}

void noteJunkFolder(JunkNotes& notes, int tree, const std::string& walkPath) {
    if (walkPath == notes.trees[tree].walkRoot) notes.trees[tree].listed = true;
}

void noteJunkSubdirectory(JunkNotes& notes, int tree, const std::string& walkPath,
                          const platform::SearchEntry& entry) {
    // A folder whose listing path is too long for the walk may still be
    // short enough for the tree's own walk, whose paths are shorter.
    size_t pattern = walkPath.size() + entry.name.size() + std::string_view("\\*.*").size();
    if (pattern > platform::files::kMaxDosPath) notes.trees[tree].whole = false;
}

void noteJunkEntry(JunkNotes& notes, int tree, const std::string& walkPath,
                   const platform::SearchEntry& entry) {
    if (!isJunk(entry)) return;
    if (!canBeDeleted(walkPath.size() - notes.trees[tree].shorterBy + entry.name.size())) return;
    notes.trees[tree].total += entry.sizeWide;
}

void noteJunkLeftOut(JunkNotes& notes, int tree) {
    notes.trees[tree].whole = false;
}

void countJunkNoted(const JunkNotes& notes) {
    int64_t junkTotal = 0;
    for (int t = 0; t < kTrees; ++t) {
        const JunkNotes::Tree& noted = notes.trees[t];
        if (noted.listed && noted.whole) {
            junkTotal += noted.total;
        } else {
            walkJunkTree(kJunkTrees[t], JunkMode::count, junkTotal);
        }
    }
    printCount(junkTotal);
}

void sweepJunk(JunkMode mode) {
    // 64 bits, so that junk above 2 GiB is reported right.
    int64_t junkTotal = 0;
    for (const JunkTree& tree : kJunkTrees) walkJunkTree(tree, mode, junkTotal);
    if (mode == JunkMode::count) {
        printCount(junkTotal);
    } else {
        platform::console::writeLine(" Removed junk data completly");
    }
}

}  // namespace discovery
