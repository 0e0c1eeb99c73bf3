/*
 * Turns console input into the words of a command and keeps the history of lines, all in
 * state::gShell. readCommandLine clears the line, reads a new one or recalls an old one, and
 * splits the result, so rememberLine has to run before it to store the previous line. Slots and
 * words are counted from 1, and an empty slot is a free one.
 */
#include "shell/CommandLine.h"

#include <string>

#include "common/Settings.h"
#include "common/State.h"
#include "platform/console/Console.h"
#include "platform/files/Files.h"

namespace shell {

namespace {

constexpr int kRecallBlankWidth = 70;

std::string& currentLine() {
    return state::gShell.commandLine.line;
}

}  // namespace

void rememberLine() {
    if (!state::gShell.keepInHistory) return;
    auto& slots = state::gShell.history.slots;
    for (int k = 1; k <= state::kHistorySlots; ++k) {
        if (slots[k].empty()) {
            slots[k] = currentLine();
            return;
        }
    }
}

bool readCommandLine() {
    currentLine().clear();
    platform::console::write("]");
    std::string typed;
    if (!platform::console::readLine(typed)) return false;
    currentLine() = typed;
    if (!currentLine().empty()) {
        lowerCaseLine();
    } else {
        // The recalled text is used as stored, without lower-casing. Enter on an empty slot leaves
        // the line empty, and the split then keeps the previous words.
        recallFromHistory();
    }
    splitCommandLine();
    return true;
}

void lowerCaseLine() {
    for (char& c : currentLine()) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

void recallFromHistory() {
    namespace console = platform::console;
    const auto& slots = state::gShell.history.slots;
    int index = 1;
    for (;;) {
        {
            console::Frame redraw;
            // Blanks wipe the text drawn before, or a shorter slot would leave the tail of a
            // longer one on screen.
            console::write("\r" + std::string(kRecallBlankWidth, ' '));
            console::write("\r Repeat command: ");
            console::write(slots[index]);
        }
        int key = console::readKey();
        // The bounds keep index between 1 and kHistorySlots, so slots[index] stays in range; other
        // keys just redraw.
        if (key == platform::console::kScanUp && index > 1) --index;
        if (key == platform::console::kScanDown && index < state::kHistorySlots) ++index;
        if (key == platform::console::kKeyEnter) break;
    }
    console::write("\r");
    console::writeLine();
    currentLine() = slots[index];
}

void splitCommandLine() {
    const std::string& line = currentLine();
    if (line.empty() || line == "/") return;
    auto& words = state::gShell.commandLine.words;
    for (auto& w : words) w.clear();
    int index = 1;
    for (char c : line) {
        if (c == '/') {
            // In "a/b/c/d/e/f/g" the sixth slash raises index to 7, so the rest of the line is
            // dropped.
            if (++index > state::kWordCount) return;
        } else {
            words[index] += c;
        }
    }
}

void loadCommandHistory() {
    auto& slots = state::gShell.history.slots;
    for (auto& slot : slots) slot.clear();
    // A look that fails is not "no history": the exit would overwrite it.
    const bool there = platform::files::fileExistsChecked(settings::kHistoryFile);
    platform::console::ioCheck();
    if (!there) return;
    platform::files::TextFile file;
    platform::files::openTextRead(file, settings::kHistoryFile);
    platform::console::ioCheck();
    for (int k = 1; k <= state::kSavedHistorySlots; ++k) {
        slots[k] = platform::files::readTextLine(file);
        platform::console::ioCheck();
        // A short file ends the loop early, and the slots after it stay empty from the clearing
        // above.
        if (platform::files::textEof(file)) break;
    }
    platform::files::closeText(file);
    platform::console::ioCheck();
}

void saveCommandHistory() {
    const auto& slots = state::gShell.history.slots;
    platform::files::TextFile file;
    platform::files::createText(file, settings::kHistoryFile);
    platform::console::ioCheck();
    // Empty slots are written as empty lines, so that line k loads back into slot k.
    for (int k = 1; k <= state::kSavedHistorySlots; ++k) {
        platform::files::writeTextLine(file, slots[k]);
        platform::console::ioCheck();
    }
    platform::files::closeText(file);
    platform::console::ioCheck();
}

}  // namespace shell
