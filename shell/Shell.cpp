#include "shell/Shell.h"

#include "common/Banner.h"
#include "common/State.h"
#include "discovery/Chooser.h"
#include "discovery/SystemList.h"
#include "folders/ActionLog.h"
#include "inspect/Overview.h"
#include "platform/base/Heap.h"
#include "platform/console/Console.h"
#include "platform/console/Program.h"
#include "shell/CommandLine.h"
#include "shell/CopyBuffer.h"
#include "shell/Vocabulary.h"

namespace shell {

namespace {

// The largest free block, kept as a 16-bit count: a larger block keeps only
// its low 16 bits. A copy step must fit, so the buffer never starts smaller
// than one.
void reserveCopyBuffer() {
    auto size = static_cast<uint16_t>(platform::heapLargestBlock() & 0xFFFF);
    if (size < kMinCopyBuffer) size = kMinCopyBuffer;
    takeCopyBuffer(size);
}

void runStartup() {
    platform::console::clearScreen();
    common::printBanner();
    discovery::runStartupCheck();
    discovery::resolveSelectedSystem();
    inspect::printSizeAndOverview();
    platform::console::writeLine();
    folders::loadActionLog();
    loadCommandHistory();
    reserveCopyBuffer();
    for (auto& w : state::gShell.commandLine.words) w.clear();
    common::printHelpHint();
    state::gShell.keepInHistory = false;
}

// Returns when an exit word was typed or the input has ended.
void runPromptLoop() {
    for (;;) {
        rememberLine();
        if (!readCommandLine()) return;
        dispatchCommand();
        if (isExitWord()) return;
    }
}

[[noreturn]] void runShutdown() {
    folders::saveActionLog();
    saveCommandHistory();
    releaseCopyBuffer();
    platform::console::clearScreen();
    platform::console::endProgram(0);
}

}  // namespace

void runShell() {
    runStartup();
    runPromptLoop();
    runShutdown();
}

}  // namespace shell
