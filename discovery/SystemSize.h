// The size of the selected Windows directory tree.
#pragma once

#include <cstdint>
#include <string>

namespace discovery {

// Walks SelectedSystemDir with a running total and prints " System size ".
void measureSystemSize();

// The value after " System size ": bytes below 1k, then k, M or G rounded,
// an exact half to even (1536 and 2560 both give "2k").
std::string formatSystemSize(int64_t total);

}  // namespace discovery
