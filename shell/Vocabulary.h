// The CommandVocabulary, its dispatch, and the ExitWords.
#pragma once

#include <span>
#include <string_view>

namespace shell {

// When a line that an entry accepts enters the CommandHistory.
enum class HistoryRule {
    always,            // whenever the entry runs
    whenVariantTyped,  // only when word 1 was a variant, not the canonical word
    byHandler,         // the handler decides (undo, analyze, remove routing)
};

struct CommandEntry {
    std::string_view canonical;
    std::span<const std::string_view> variants;
    bool normalising;  // a variant in word 1 is replaced by the canonical word
    void (*handler)();
    HistoryRule history;
};

// The 17 entries in dispatch order.
std::span<const CommandEntry> commandVocabulary();
// The 62 exit words in test order.
std::span<const std::string_view> exitWords();

// Clears keepInHistory, then offers word 1 to every entry in order (no early
// exit); each entry that accepts it runs its handler.
void dispatchCommand();

// True when word 1 is one of the exit words.
bool isExitWord();

// remove: sends word 2 "junk" and the keywords of the folders remove clears
// (recent, history) to their commands and anything else to the folder
// remove; the history clearing enters the line in the history itself.
void routeRemove();

}  // namespace shell
