/*
 * Runs a whole shell session inside the test process and turns what it printed into screen lines.
 * startSession resets the platform and program state, sets the console, clock and program size,
 * and only then opens the drives and arms the faults. runSession goes on from there: it gathers
 * output, step counts and notes while the machine is still up, then resets the platform. That
 * state is global, so sessions must follow one another and cannot overlap. screenLines replays raw
 * output as a simple terminal would, and the queries of SessionResult replay it afresh on each
 * call.
 */
#include "tests/support/SessionFixture.h"

#include <algorithm>

#include "Arguments.h"
#include "common/State.h"
#include "platform/base/TestSeams.h"
#include "platform/console/Console.h"
#include "platform/console/Program.h"
#include "shell/Shell.h"

namespace testsupport {

namespace {

// Length of the UTF-8 sequence that starts with byte c.
size_t sequenceLength(unsigned char c) {
    // The tests go from the highest lead byte down. A stray continuation byte (0x80 to 0xBF) falls
    // through to 1 and takes a column of its own.
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// Skips an escape sequence starting at i (ESC [ ... final); returns the index
// after it.
size_t skipEscape(const std::string& text, size_t i) {
    // An ESC without '[' is skipped alone, so the byte after it is read as ordinary text.
    if (i + 1 >= text.size() || text[i + 1] != '[') return i + 1;
    size_t j = i + 2;
    while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x40) ++j;
    // For ESC [ 2 J at i = 0, j stops at 3 on the J and the result is 4. The min keeps the index
    // within the text when the sequence is cut off before its final byte.
    return std::min(j + 1, text.size());
}

std::string joinCells(const std::vector<std::string>& cells) {
    std::string line;
    for (const std::string& cell : cells) line += cell;
    return line;
}

}  // namespace

std::vector<std::string> screenLines(const std::string& output) {
    std::vector<std::string> lines;
    std::vector<std::string> cells;  // one character (UTF-8) per column
    size_t column = 0;
    for (size_t i = 0; i < output.size();) {
        char c = output[i];
        if (c == '\n') {
            lines.push_back(joinCells(cells));
            cells.clear();
            column = 0;
            ++i;
        } else if (c == '\r') {
            column = 0;
            ++i;
        } else if (c == '\b') {
            if (column > 0) --column;
            ++i;
        } else if (c == '\x1b') {
            i = skipEscape(output, i);
        } else {
            size_t length =
                std::min(sequenceLength(static_cast<unsigned char>(c)), output.size() - i);
            std::string cell = output.substr(i, length);
            // column never exceeds cells.size(), so push_back always fills exactly this column.
            // "abc\rX" overwrites the first cell and reads "Xbc".
            if (column < cells.size()) {
                cells[column] = cell;
            } else {
                cells.push_back(cell);
            }
            ++column;
            i += length;
        }
    }
    // Text after the last line feed, such as a prompt, still counts as a line; an empty rest adds
    // none.
    if (!cells.empty()) lines.push_back(joinCells(cells));
    return lines;
}

std::vector<std::string> SessionResult::lines() const {
    return screenLines(output);
}

bool SessionResult::hasLine(const std::string& text) const {
    std::vector<std::string> all = lines();
    return std::find(all.begin(), all.end(), text) != all.end();
}

void armFault(const InjectedFault& fault) {
    if (fault.everyLater) {
        platform::seams::failStepsFrom(fault.kind, fault.nth, fault.hostErrno);
    } else {
        platform::seams::failStep(fault.kind, fault.nth, fault.hostErrno);
    }
}

std::string startSession(const SessionSetup& setup) {
    platform::resetMachine();
    state::resetState();
    platform::seams::captureConsole(setup.input, setup.asTerminal);
    platform::seams::fixClock(setup.time, setup.date);
    platform::seams::fixProgramSize(setup.programSize);

    platform::MachineSetup machine;
    machine.drives = setup.drives;
    machine.cdromDrive = setup.cdrom;
    machine.heapBytes = setup.heapBytes;
    machine.workingDirectory = setup.workDir;
    machine.installedFolder = setup.installedFolder;
    machine.snapshot = setup.snapshot;
    machine.overlays = setup.overlays;
    std::string problem = platform::startMachine(machine);
    // Armed after startMachine, so that the file steps of opening the drives do not use up a
    // fault's nth.
    for (const InjectedFault& fault : setup.faults) armFault(fault);
    return problem;
}

void enterShell(const std::string& systemDir) {
    state::gShell.selectedSystemDir = systemDir;
    state::gShell.copyBuffer.bytes.assign(4096, 0);
    state::gShell.copyBuffer.size = 4096;
}

SessionResult runSession(const SessionSetup& setup) {
    SessionResult result;
    std::string problem = startSession(setup);
    if (!problem.empty()) {
        result.exitCode = 2;
        result.output = problem;
    } else {
        // If runShell returns without throwing ProgramEnd, exitCode keeps its initial -1.
        try {
            shell::runShell();
        } catch (const platform::console::ProgramEnd& end) {
            result.exitCode = end.exitCode;
        } catch (...) {
            // Rethrowing skips the reset at the end of the function, so it is done here to keep
            // this session's machine from leaking into the next test.
            platform::resetMachine();
            throw;
        }
        result.output = platform::seams::capturedOutput();
        result.hint = arguments::hintAfterRun();
    }
    // The index into fileSteps is the numeric value of the FileStep. The counts are taken even
    // when the drives were refused.
    for (int k = 0; k < static_cast<int>(platform::seams::FileStep::count_); ++k) {
        result.fileSteps.push_back(
            platform::seams::stepsDone(static_cast<platform::seams::FileStep>(k)));
    }
    // After the counts: closing the drives resets them.
    if (problem.empty()) {
        result.notes = platform::machineFacts().startNotes;
        for (std::string& line : platform::closeDrives()) result.notes.push_back(std::move(line));
    }
    platform::resetMachine();
    return result;
}

}  // namespace testsupport
