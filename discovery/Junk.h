// Junk files in TEMP and TEMPOR~1: counted for the overview, removed by remove/junk.
#pragma once

#include <cstdint>
#include <string>

namespace discovery {

enum class JunkMode { count, remove };

// Counts (and reports) or deletes the files of attribute exactly 0x20 in both
// temporary trees of SelectedSystemDir.
void sweepJunk(JunkMode mode);

// The count line for a total above 0; empty for no junk.
std::string junkCountLine(int64_t total);

}  // namespace discovery
