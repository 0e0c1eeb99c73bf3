// Fuzz target: keystrokes through the prompt's line editor, the history
// recall and the split into words. The first byte chooses how many history
// slots start filled (low five bits) and whether every line is kept in the
// history (bit 5); the rest are the keys. After every line the target checks
// what the shell holds against what the keys could have made of it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/State.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Machine.h"
#include "platform/base/TestSeams.h"
#include "shell/CommandLine.h"

namespace {

using Words = std::array<std::string, state::kWordCount + 1>;

// Lines a history may hold: typed ones are lower case, but a file may give
// anything, up to the 255 characters a slot holds.
const std::string kHistoryTexts[] = {
    "dir/media",
    "/",
    "",
    "ADD/X.WAV/Y.WAV/MEDIA",
    "a/b/c/d/e/f/g/h",
    std::string(255, 'q'),
    "undo/22",
    "\x81\xE9/\xFF",
    "  ",
    "log",
};

// Words 1 to 6 of line, split at "/" with the rest after a sixth slash dropped.
Words splitModel(const std::string& line) {
    Words words{};
    size_t index = 1;
    for (char c : line) {
        if (c != '/') {
            words[index] += c;
        } else if (++index > state::kWordCount) {
            break;
        }
    }
    return words;
}

bool inHistory(const std::string& line) {
    for (const std::string& slot : state::gShell.history.slots) {
        if (slot == line) return true;
    }
    return false;
}

int firstFree() {
    for (int k = 1; k <= state::kHistorySlots; ++k) {
        if (state::gShell.history.slots[k].empty()) return k;
    }
    return 0;
}

void checkLine(const Words& before) {
    const state::CommandLine& command = state::gShell.commandLine;
    const std::string& line = command.line;
    bool recalled = inHistory(line);
    if (line.size() > 126 && !recalled) fuzzing::finding("a typed line is longer than 126", line);
    if (line.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos && !recalled)
        fuzzing::finding("a typed line was not lower-cased", line);
    Words expected = line.empty() || line == "/" ? before : splitModel(line);
    for (int n = 1; n <= state::kWordCount; ++n) {
        if (command.words[n] != expected[n]) {
            fuzzing::finding("the words are not the line's split",
                             "line: " + line + "\nword " + std::to_string(n) + ": " +
                                 command.words[n] + "\nexpected: " + expected[n]);
        }
    }
}

void checkRemembered(const state::CommandHistory& before, int freeSlot) {
    const auto& slots = state::gShell.history.slots;
    for (int k = 1; k <= state::kHistorySlots; ++k) {
        const std::string& want = k == freeSlot ? state::gShell.commandLine.line : before.slots[k];
        if (slots[k] != want)
            fuzzing::finding("rememberLine changed a slot it must not",
                             "slot " + std::to_string(k) + ": " + slots[k]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string keys(reinterpret_cast<const char*>(data + 1), size - 1);
    platform::resetMachine();
    state::resetState();
    platform::seams::captureConsole(keys);
    fuzzing::limitWork();
    int filled = data[0] & 0x1F;
    for (int k = 1; k <= state::kHistorySlots && k <= filled; ++k) {
        state::gShell.history.slots[k] = kHistoryTexts[k % std::size(kHistoryTexts)];
    }
    bool keepEvery = (data[0] & 0x20) != 0;

    fuzzing::StepOutcome outcome = fuzzing::runStep([&] {
        // Each line takes at least one key, so the keys bound the lines.
        for (size_t pass = 0; pass <= keys.size() + 1; ++pass) {
            state::CommandHistory history = state::gShell.history;
            int freeSlot = firstFree();
            shell::rememberLine();
            if (state::gShell.keepInHistory) checkRemembered(history, freeSlot);
            Words before = state::gShell.commandLine.words;
            if (!shell::readCommandLine()) return;
            checkLine(before);
            state::gShell.keepInHistory = keepEvery;
        }
        fuzzing::finding("more lines were read than keys were typed");
    });
    fuzzing::showTranscript(outcome.output);
    if (outcome.exitCode && *outcome.exitCode != 255)
        fuzzing::finding("line input ended the program", std::to_string(*outcome.exitCode));
    return 0;
}
