// The program's global state: a few records, every field initialised, and
// one reset that start-up and test fixtures call. Numbered things (command
// words 1 to 6, history slots 1 to 16, log slots 1 to 22) keep their numbers
// as indexes; index 0 is unused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/Files.h"

namespace state {

constexpr int kWordCount = 6;
constexpr int kHistorySlots = 16;
constexpr int kSavedHistorySlots = 15;
constexpr int kLogSlots = 22;
constexpr const char* kNoRecord = "No record";

// The input line and its six words (words[1] is the command word).
struct CommandLine {
    std::string line;
    std::array<std::string, kWordCount + 1> words{};
};

// Earlier command lines, oldest in slot 1; an empty text is a free slot.
struct CommandHistory {
    std::array<std::string, kHistorySlots + 1> slots{};
};

// The transfer block of the file copies; its size is a 16-bit count and the
// block is charged to the emulated heap.
struct CopyBuffer {
    std::vector<uint8_t> bytes;
    uint16_t size = 0;
    bool charged = false;  // size bytes are charged to the emulated heap
};

struct ShellState {
    std::string selectedSystemDir;  // one SystemList line, ends in a backslash
    CommandLine commandLine;
    CommandHistory history;
    bool keepInHistory = false;
    CopyBuffer copyBuffer;
};

struct DiscoveryState {
    uint32_t installationCount = 0;  // wide on purpose: it never wraps
    bool needsRescan = false;
    char scanEndDrive = 'Z';
    bool driveFound = false;
    int scanSpinner = 0;
};

// Where an action was done: the disk (platform::files::diskIdentity) and the
// installation's directory on it without the drive letter ("\WINDOWS\").
// An empty disk: not known, as for an entry of a log an earlier version
// saved.
struct ActionPlace {
    std::string disk;
    std::string systemDir;
    bool operator==(const ActionPlace&) const = default;
};

struct ActionLogEntry {
    ActionLogEntry() = default;
    ActionLogEntry(std::string action, std::string path,
                   std::optional<platform::FileIdentity> taken = std::nullopt)
        : action(std::move(action)), path(std::move(path)), taken(std::move(taken)) {}
    std::string action = kNoRecord;
    std::string path;
    // A Remove entry's file as it was in its folder, for undo to give back;
    // held in memory only (torvenil.log never has Remove entries).
    std::optional<platform::FileIdentity> taken;
    ActionPlace place;
};

struct ActionLog {
    std::array<ActionLogEntry, kLogSlots + 1> slots{};
};

inline ShellState gShell;
inline DiscoveryState gDiscovery;
inline ActionLog gActionLog;

inline void resetState() {
    gShell = ShellState{};
    gDiscovery = DiscoveryState{};
    gActionLog = ActionLog{};
}

// SelectedSystemDir + tail: the one place a path is joined onto the selected
// installation. Not cut: a path too long for the file services names
// nothing, where a cut one could name another folder.
inline std::string systemPath(std::string_view tail) {
    return gShell.selectedSystemDir + std::string(tail);
}

// Word n (1 to 6) of the command line.
inline std::string& word(int n) {
    return gShell.commandLine.words[n];
}

}  // namespace state
