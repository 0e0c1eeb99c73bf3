/*
 * Matches word 1 of the typed line against a constexpr table of commands and runs the handler of
 * each entry that accepts it. The table is walked from top to bottom without stopping, and word 1
 * is read afresh at each entry, so a word rewritten on the way is what the later entries see.
 * Entries and handlers share the words of the line and state::gShell.keepInHistory, which is
 * cleared before the walk and may be raised by an entry's history rule just before its handler
 * runs. The exit words are a separate list that the walk does not consult.
 */
#include "shell/Vocabulary.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/Banner.h"
#include "common/State.h"
#include "desktop/Wash.h"
#include "discovery/Junk.h"
#include "discovery/SystemList.h"
#include "discovery/SystemSize.h"
#include "folders/ActionLog.h"
#include "folders/Add.h"
#include "folders/Clearing.h"
#include "folders/Remove.h"
#include "folders/Undo.h"
#include "inspect/Analyze.h"
#include "inspect/FolderCatalogue.h"
#include "inspect/Listing.h"
#include "inspect/Overview.h"
#include "platform/console/Console.h"
#include "shell/Informational.h"

namespace shell {

namespace {

using Words = std::string_view;

// clang-format off
constexpr Words kClockVariants[] = {"cclock", "cllock", "cloock", "clocck", "clockk", "day", "dday",
                                    "daay", "dayy"};
constexpr Words kUndoVariants[] = {"un", "und", "uundo", "unndo", "unddo", "undoo", "udo", "uno",
                                   "udno", "unod"};
constexpr Words kLogVariants[] = {"lo", "llog", "loog", "logg", "lg", "lgo"};
constexpr Words kAddVariants[] = {"ad", "aad", "aadd"};
constexpr Words kRemoveVariants[] = {"rem", "remo", "remov", "rremove", "reemove", "remmove",
                                     "remoove", "removve", "removee", "rmove", "reove", "remve",
                                     "remoe"};
constexpr Words kClsVariants[] = {"ccls", "clls", "clss", "clean", "clear"};
constexpr Words kDirVariants[] = {"di", "ddir", "diir", "dirr", "dr", "ir"};
constexpr Words kHelpVariants[] = {"?", "-?", "--?", "hhelp", "heelp", "hellp", "helpp", "+?", "??",
                                   "???"};
constexpr Words kReaditVariants[] = {"radit", "redit", "reait", "readt"};
constexpr Words kSizeVariants[] = {"ssize", "siize", "sizze", "sizee", "sze", "sie", "siz"};
constexpr Words kRescanVariants[] = {"scan"};
constexpr Words kRefreshVariants[] = {"rfresh", "reresh", "refesh", "refrsh", "refreh", "refres",
                                      "rrefresh", "reefresh", "reffresh", "refrresh", "refreesh",
                                      "refressh", "refreshh"};
constexpr Words kWashVariants[] = {"wsh", "wah", "was", "wwash", "waash", "wassh", "washh"};
constexpr Words kListVariants[] = {"lst", "lit", "lis", "llist", "liist", "lisst", "listt"};

// An entry with an empty variant list accepts its canonical word alone. The size must match the
// list: with fewer rows the array would still compile and end in entries with an empty canonical
// word and a null handler, which an empty word 1 would match.
constexpr std::array<CommandEntry, 17> kCommandVocabulary{{
    {"clock", kClockVariants, false, runClock, HistoryRule::always},
    {"undo", kUndoVariants, true, folders::undoAction, HistoryRule::byHandler},
    {"log", kLogVariants, true, folders::showActionLog, HistoryRule::always},
    {"add", kAddVariants, true, folders::addToFolder, HistoryRule::whenVariantTyped},
    {"remove", kRemoveVariants, true, routeRemove, HistoryRule::byHandler},
    {"ver", {}, false, runVer, HistoryRule::always},
    {"cls", kClsVariants, true, runCls, HistoryRule::whenVariantTyped},
    {"analyze", {}, false, inspect::runAnalyze, HistoryRule::byHandler},
    {"dir", kDirVariants, true, inspect::runDir, HistoryRule::whenVariantTyped},
    {"help", kHelpVariants, false, common::printHelpHint, HistoryRule::always},
    {"readit", kReaditVariants, false, runReadit, HistoryRule::always},
    {"size", kSizeVariants, false, discovery::measureSystemSize, HistoryRule::always},
    {"rescan", kRescanVariants, false, discovery::runRescan, HistoryRule::always},
    {"heap", {}, false, runHeap, HistoryRule::always},
    {"refresh", kRefreshVariants, false, inspect::printSystemOverview, HistoryRule::always},
    {"wash", kWashVariants, false, desktop::washDesktop, HistoryRule::always},
    {"list", kListVariants, false, runList, HistoryRule::always},
}};

// The size must match here too, since a shorter list would be padded with empty words and an empty
// word 1 would then count as an exit word.
constexpr std::array<Words, 62> kExitWords{
    "exit", "eit", "ext", "exxit", "exiit", "exitt", "eexit",
    "end", "ed", "en", "nd", "eend", "ennd", "endd",
    "close", "cose", "clse", "cloe", "clos", "cclose", "cllose", "cloose", "closse", "closee",
    "quit", "qit", "qut", "qui", "qquit", "quuit", "quiit", "quitt",
    "finish", "inish", "fnish", "finsh", "finih", "finis", "ffinish", "fiinish", "finnish",
    "finiish", "finissh", "finishh",
    "off", "ooff", "offf",
    "break", "bbreak", "brreak", "breeak", "breaak", "breakk",
    "stop", "top", "sop", "stp", "sto", "sstop", "sttop", "stoop", "stopp",
};
// clang-format on

// The folders remove/KEYWORD clears, in the order the keyword is tried.
struct FolderClearing {
    Words keyword;
    void (*clear)();
};

constexpr std::array<FolderClearing, 2> kFolderClearings{{
    {"recent", folders::clearRecentListing},
    {"history", folders::clearHistoryRecords},
}};

// Each routine names a folder that the catalogue says remove clears, and
// every such folder has its routine.
static_assert(std::ranges::all_of(kFolderClearings,
                                  [](const FolderClearing& clearing) {
                                      // Looks up the keyword of one routine in the catalogue; the
                                      // row must also carry removeClears, because routeRemove
                                      // skips the folder remove only for such rows.
                                      return std::ranges::any_of(
                                          inspect::kFolderCatalogue,
                                          [&](const inspect::ManagedFolder& row) {
                                              return row.keyword == clearing.keyword &&
                                                     row.removeClears;
                                          });
                                  }),
              "every clearing routine names a folder that remove clears");
// Equal counts, together with the check above, pair the two tables one to one as long as neither
// repeats a keyword. std::ssize is signed like the count, so the comparison does not mix signs.
static_assert(std::ranges::count_if(inspect::kFolderCatalogue,
                                    [](const inspect::ManagedFolder& row) {
                                        return row.removeClears;
                                    }) == std::ssize(kFolderClearings),
              "every folder that remove clears has its routine");

// An unknown keyword has no row and gives false, so routeRemove passes it on to the folder remove.
bool clearedByRemove(const std::string& keyword) {
    const inspect::ManagedFolder* row = inspect::findFolder(keyword);
    return row != nullptr && row->removeClears;
}

// Exact comparison, word by word; an empty list gives false.
bool contains(std::span<const Words> words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

void offer(const CommandEntry& entry) {
    // A reference into the shell's words, so the assignment below changes what the handler and
    // later entries read.
    std::string& command = state::word(1);
    // Taken before the rewrite, because afterwards a variant can no longer be told from the
    // canonical word and whenVariantTyped needs to know.
    bool variantTyped = contains(entry.variants, command);
    if (entry.normalising && variantTyped) command = std::string(entry.canonical);
    // A normalising entry has already turned its variant into the canonical word: "dirr" is now
    // "dir". Otherwise the word stays as typed, and "scan" gets through by the second test.
    bool accepted = command == entry.canonical || (!entry.normalising && variantTyped);
    if (!accepted) return;
    // With whenVariantTyped, "aad" raises the flag and "add" leaves it alone. With byHandler
    // nothing is set here.
    if (entry.history == HistoryRule::always ||
        (entry.history == HistoryRule::whenVariantTyped && variantTyped)) {
        state::gShell.keepInHistory = true;
    }
    // Runs after the flag is set, so the handler has the last word on it.
    entry.handler();
}

}  // namespace

std::span<const CommandEntry> commandVocabulary() {
    return kCommandVocabulary;
}

std::span<const std::string_view> exitWords() {
    return kExitWords;
}

void dispatchCommand() {
    // Cleared for each line, so that the decision made for the previous one does not carry over.
    state::gShell.keepInHistory = false;
    // No spelling occurs in two entries, so a second handler can run for one line only if the
    // first one changed word 1.
    for (const CommandEntry& entry : kCommandVocabulary) offer(entry);
}

bool isExitWord() {
    return contains(kExitWords, state::word(1));
}

void routeRemove() {
    // Independent tests, in this order, each on word 2 as it is then.
    const std::string& what = state::word(2);
    // For "recent" this is skipped, the junk test fails and the loop below runs
    // clearRecentListing.
    if (what != "junk" && !clearedByRemove(what)) folders::removeFromFolder();
    // Word 2 is fetched again instead of reusing the first answer, since the folder remove may
    // have run in between.
    if (state::word(2) == "junk") discovery::sweepJunk(discovery::JunkMode::remove);
    for (const FolderClearing& clearing : kFolderClearings) {
        if (state::word(2) == clearing.keyword) clearing.clear();
    }
}

}  // namespace shell
