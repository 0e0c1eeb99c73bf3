#include "desktop/WordScanner.h"

namespace desktop {

namespace {
constexpr size_t kRunLimit = 255;
}

void scanChar(WordRun& run, char c) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    if (!upper && !lower) {
        clearRun(run);
        return;
    }
    // A run longer than a text value holds is cut, as a concatenation is.
    if (run.letters.size() < kRunLimit) run.letters += upper ? static_cast<char>(c - 'A' + 'a') : c;
}

bool justRead(const WordRun& run, std::string_view word) {
    return !word.empty() && run.letters == word;
}

void clearRun(WordRun& run) {
    run.letters.clear();
}

}  // namespace desktop
