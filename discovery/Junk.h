// Junk files in TEMP and TEMPOR~1: counted for the overview, removed by remove/junk.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/Files.h"

namespace discovery {

enum class JunkMode { count, remove };

// Counts (and reports) or deletes the files of attribute exactly 0x20 in both
// temporary trees of SelectedSystemDir.
void sweepJunk(JunkMode mode);

// The junk of both trees as a walk of the whole Windows directory from
// SelectedSystemDir + "\" saw it (the system size's, SystemSize.h), for a
// count that follows that walk with nothing in between. A tree counts from
// these notes only when the walk listed every folder the tree's own walk
// would list, each once; any other tree is walked afresh.
struct JunkNotes {
    struct Tree {
        std::string walkRoot;  // where the walk lists the root; empty: nowhere
        size_t shorterBy = 0;  // how much shorter the tree's own walk's paths are
        bool listed = false;   // the walk listed the tree's root
        bool whole = true;     // and no folder of the tree was left out
        int64_t total = 0;
    };
    Tree trees[2];
};

// Notes with nothing seen yet, for the current SelectedSystemDir.
JunkNotes startJunkNotes();
// The tree a folder of that walk lies in, by the path the walk lists it at;
// -1 for none.
int junkTreeOf(const JunkNotes& notes, std::string_view walkPath);
// The walk's steps for a folder of tree `tree` at walkPath: its listing has
// begun; a subdirectory is queued; one of its entries; it was left out
// (reached again by another path).
void noteJunkFolder(JunkNotes& notes, int tree, const std::string& walkPath);
void noteJunkSubdirectory(JunkNotes& notes, int tree, const std::string& walkPath,
                          const platform::SearchEntry& entry);
void noteJunkEntry(JunkNotes& notes, int tree, const std::string& walkPath,
                   const platform::SearchEntry& entry);
void noteJunkLeftOut(JunkNotes& notes, int tree);

// The count mode of sweepJunk, each tree the notes hold whole taken from them.
void countJunkNoted(const JunkNotes& notes);

// The count line for a total above 0; empty for no junk.
std::string junkCountLine(int64_t total);

}  // namespace discovery
