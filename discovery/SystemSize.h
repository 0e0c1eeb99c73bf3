// The size of the selected Windows directory tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "discovery/Junk.h"
#include "platform/files/Files.h"

namespace discovery {

// Walks SelectedSystemDir with a running total and prints " System size ".
void measureSystemSize();

// What the size walk can note on its way for a report that follows it with
// nothing in between (the start-up's overview), so that the folders it
// lists are not listed again: the entries of folders right below
// SelectedSystemDir, and the junk of both temporary trees.
struct SizeWalkNotes {
    struct Folder {
        std::string name;  // its 8.3 name in SelectedSystemDir
        // Called for each entry of its listing, "." and ".." included.
        std::function<void(const platform::SearchEntry& entry)> visit;
        bool listed = false;  // the walk listed it, each entry seen once
    };
    std::vector<Folder> folders;
    JunkNotes junk = startJunkNotes();
};

// measureSystemSize, noting what notes asks for.
void measureSystemSize(SizeWalkNotes& notes);

// The value after " System size ": bytes below 1k, then k, M or G rounded,
// an exact half to even (1536 and 2560 both give "2k").
std::string formatSystemSize(int64_t total);

}  // namespace discovery
