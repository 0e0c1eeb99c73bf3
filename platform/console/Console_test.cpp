/*
 * Feeds typed bytes to the console and compares the exact bytes that come back, through the
 * capture seam in most tests and through a real pipe put in place of stdout in one. A captured
 * test calls captureConsole first, then reads or writes, then looks at the output. Console state
 * outlives a test, so the fixture resets the machine before and after each one. A program end
 * arrives as a thrown ProgramEnd, which the fixture turns into an exit code that can be compared.
 */
#include "platform/console/Console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/Machine.h"
#include "platform/base/IoResult.h"
#include "platform/base/TestSeams.h"
#include "platform/console/Program.h"
#include "platform/files/Files.h"

namespace {

namespace console = platform::console;
using platform::seams::capturedOutput;

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::resetMachine(); }
    void TearDown() override { platform::resetMachine(); }

    // Runs f and returns the exit code it ended the program with, or -1.
    template <class F>
    int exitCodeOf(F f) {
        try {
            f();
        } catch (const platform::console::ProgramEnd& end) {
            return end.exitCode;
        }
        // A normal return gives -1, which differs from both codes expected here, 255 and
        // kErrAccessDenied.
        return -1;
    }
};

TEST_F(ConsoleTest, LineInputEchoesAndEdits) {
    // Three DELs after "ab" echo only two rub-outs, because the third finds the line empty. Esc
    // rubs out all five characters of "wrong". Arrows and Tab reach neither the line nor the echo.
    // The two UTF-8 bytes C3 A9 become the single byte 82 in the line and are echoed as two bytes
    // again.
    struct Case {
        std::string typed, line, echo;
    } cases[] = {
        {"dir\r", "dir", "dir\r\n"},
        {"dirx\x08\r", "dir", "dirx\b \b\r\n"},
        {"ab\x7F\x7F\x7F"
         "c\r",
         "c", "ab\b \b\b \bc\r\n"},
        {"wrong\x1b|right\r", "right", "wrong\b \b\b \b\b \b\b \b\b \bright\r\n"},
        {"a\x1b[Ab\x1b[B\tc\r", "abc", "abc\r\n"},
        {"caf\xC3\xA9\r", "caf\x82", "caf\xC3\xA9\r\n"},
        {"last", "last", "last\r\n"},  // input ends without a line end
    };
    for (const Case& c : cases) {
        std::string typed = c.typed;
        // In the captured input the bare-Esc pause is the end of the bytes
        // or a following byte other than "[" or "O"; drop the marker.
        if (auto bar = typed.find('|'); bar != std::string::npos) typed.erase(bar, 1);
        // With the marker gone, ESC is followed by "r", which starts no sequence: the ESC empties
        // the line and the "r" opens the new one.
        platform::seams::captureConsole(typed);
        std::string line;
        EXPECT_TRUE(console::readLine(line)) << c.typed;
        EXPECT_EQ(line, c.line) << c.typed;
        EXPECT_EQ(capturedOutput(), c.echo) << c.typed;
    }
}

TEST_F(ConsoleTest, LineInputTakes126CharactersAndIgnoresTheRestUntilEnter) {
    // The four characters past 126 are neither stored nor echoed, and they must not leak into the
    // next read, which has to start at "next".
    platform::seams::captureConsole(std::string(130, 'x') + "\rnext\r");
    std::string line;
    ASSERT_TRUE(console::readLine(line));
    EXPECT_EQ(line, std::string(126, 'x'));
    EXPECT_EQ(capturedOutput(), std::string(126, 'x') + "\r\n");
    ASSERT_TRUE(console::readLine(line));
    EXPECT_EQ(line, "next");
}

TEST_F(ConsoleTest, CrLfIsOneEnterAndTheEndOfInputIsReported) {
    // The LF after a CR is swallowed at the start of the following read, so the second CR ends an
    // empty line. "two" ends with a lone LF, which is an Enter of its own.
    platform::seams::captureConsole("one\r\n\r\ntwo\n");
    std::string line;
    ASSERT_TRUE(console::readLine(line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(console::readLine(line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(console::readLine(line));
    EXPECT_EQ(line, "two");
    EXPECT_FALSE(console::readLine(line));
    EXPECT_EQ(line, "");
    EXPECT_EQ(console::readKey(), 13);  // a key at the end of input is Enter
}

TEST_F(ConsoleTest, SingleKeysDoNotEchoAndArrowsArriveAsZeroAndScanCode) {
    // Both arrow forms, ESC [ and ESC O, are covered. The last ESC has no byte after it and so
    // counts as the Esc key.
    platform::seams::captureConsole("\x1b[A\x1bOBH\r\n\x08\x1b");
    EXPECT_EQ(console::readKey(), 0);
    EXPECT_EQ(console::readKey(), 72);
    EXPECT_EQ(console::readKey(), 0);
    EXPECT_EQ(console::readKey(), 80);
    // "H" is 72, the same value as the scan code for Up; only the 0 read before it tells the two
    // apart.
    EXPECT_EQ(console::readKey(), 'H');
    EXPECT_EQ(console::readKey(), 13);
    EXPECT_EQ(console::readKey(), 8);
    EXPECT_EQ(console::readKey(), 27);
    EXPECT_EQ(capturedOutput(), "");
}

TEST_F(ConsoleTest, CtrlBreakPrintsCaretCAndEndsWith255) {
    // The literal is split because "e" is a hex digit and would otherwise become part of the \x03
    // escape.
    platform::seams::captureConsole(
        "ab\x03"
        "exit\r");
    std::string line;
    EXPECT_EQ(exitCodeOf([&] { console::readLine(line); }), 255);
    EXPECT_EQ(capturedOutput(), "ab^C\r\n");

    platform::seams::captureConsole("\x03");
    EXPECT_EQ(exitCodeOf([] { console::readKey(); }), 255);
    EXPECT_EQ(capturedOutput(), "^C\r\n");
}

TEST_F(ConsoleTest, OutputIsUtf8WithCrLfAndEscapesOnlyForATerminal) {
    // Without a terminal the four screen control calls leave no bytes, while text is still
    // converted: CD becomes U+2550 and C4 becomes U+2500.
    platform::seams::captureConsole("");
    console::clearScreen();
    console::gotoXY(23, 3);
    console::setBackground(7);
    console::setTextColor(0);
    console::writeLine(" \xCD\xCD x");
    console::write("\xC4");
    EXPECT_EQ(capturedOutput(), " \u2550\u2550 x\r\n\u2500");

    // The escape puts the row before the column, so gotoXY(23, 3) gives 3;23. Colour 9 is light
    // blue, which ANSI numbers 94. A 1B written as text comes out as its code page glyph, the left
    // arrow, and not as a live escape.
    platform::seams::captureConsole("", /*asTerminal=*/true);
    console::clearScreen();
    console::gotoXY(23, 3);
    console::setBackground(7);
    console::setTextColor(0);
    console::setTextColor(9);
    console::write("\x1b");
    EXPECT_EQ(capturedOutput(), "\x1b[H\x1b[2J\x1b[3;23H\x1b[47m\x1b[30m\x1b[94m\u2190");
}

TEST_F(ConsoleTest, APendingFailureStopsOutputAndInput) {
    platform::seams::captureConsole("typed\r");
    platform::internal::setIoResult(platform::kErrAccessDenied);
    console::writeUnchecked("lost");
    console::writeLineUnchecked("lost too");
    // The old content shows that a refused read still empties the line.
    std::string line = "old";
    EXPECT_FALSE(console::readLine(line));
    EXPECT_EQ(line, "");
    EXPECT_EQ(console::readKey(), 13);
    // The checked write comes last because it acts on the pending failure and ends the program;
    // the steps before it need that failure still pending.
    EXPECT_EQ(exitCodeOf([] { console::write("checked"); }), platform::kErrAccessDenied);
    std::string out = capturedOutput();
    EXPECT_EQ(out.find("lost"), std::string::npos);
    EXPECT_EQ(out.find("checked"), std::string::npos);
    EXPECT_NE(out.find("Runtime error 005 at "), std::string::npos) << out;
}

TEST_F(ConsoleTest, AFrameReachesTheHostInOneWrite) {
    platform::seams::captureConsole("");
    {
        console::Frame frame;
        console::write("a");
        console::writeLine("b");
        // Objects are destroyed in reverse order, so inner ends first and frame, the outermost,
        // hands the bytes over.
        console::Frame inner;
        console::write("c");
    }
    EXPECT_EQ(capturedOutput(), "ab\r\nc");
}

// What the host has been handed so far on a pipe that stands for stdout.
std::string drain(int fd) {
    // The pipe is non-blocking, so read returns -1 once it is empty. The test itself holds the
    // write end open, so a blocking read would wait forever.
    std::string got;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
    return got;
}

TEST_F(ConsoleTest, OnAPipeARunOfProgressFramesReachesTheHostAsItsLastFrame) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK), 0);
    // Text still buffered by stdio must go to the real stdout now, or it would end up in the pipe.
    std::fflush(stdout);
    int savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    console::writeProgress("1");
    console::pollBreak();
    std::string first = drain(pipeFds[0]);
    // Well past a terminal's tick: a pipe still gets nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    console::pollBreak();
    std::string afterTick = drain(pipeFds[0]);
    // "22" and then "3" replace the "1" still held, and the write of "x" pushes the "3" out ahead
    // of itself.
    console::writeProgress("22");
    console::writeProgress("3");
    console::write("x");
    std::string withOutput = drain(pipeFds[0]);
    {
        // Output between two frames ends a run; the frames of each run but
        // its last are dropped from the held output, not what came before.
        console::Frame frame;
        console::write("a");
        console::writeProgress("p1");
        console::writeProgress("p2");
        console::write("b");
        console::writeProgress("p3");
        console::writeProgress("p4");
    }
    std::string framed = drain(pipeFds[0]);
    console::writeProgress("5");
    console::flush();
    std::string flushed = drain(pipeFds[0]);
    ::dup2(savedStdout, STDOUT_FILENO);
    for (int fd : {savedStdout, pipeFds[0], pipeFds[1]}) ::close(fd);
    // The checks wait until stdout is restored, so that a failure message is printed there and not
    // into the pipe.
    EXPECT_EQ(first, "");
    EXPECT_EQ(afterTick, "");
    EXPECT_EQ(withOutput, "3x");  // the last frame, ahead of the next output
    EXPECT_EQ(framed, "ap2bp4");
    EXPECT_EQ(flushed, "5");
}

// CLOCK_MONOTONIC_COARSE in milliseconds, the clock the console ticks by.
int64_t coarseMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // For example, 2 s and 345678901 ns give 2345.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

TEST_F(ConsoleTest, OnATerminalEveryProgressFrameArrivesWithinATickOrWithTheNextOutput) {
    platform::seams::captureConsole("", /*asTerminal=*/true);
    // The clock is read before the first frame, so the span measured below covers the whole time
    // "2" was held.
    int64_t began = coarseMs();
    console::writeProgress("1");
    std::string first = platform::seams::handedOverOutput();
    console::writeProgress("2");
    console::pollBreak();
    std::string held = platform::seams::handedOverOutput();
    // If 10 ms or more have passed, pollBreak may rightly have handed "2" over already, and the
    // check on held is skipped.
    bool withinTick = coarseMs() - began < 10;  // a stalled machine cannot tell
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    console::pollBreak();
    std::string afterTick = platform::seams::handedOverOutput();
    console::writeProgress("3");
    console::writeProgress("4");
    console::write("x");
    EXPECT_EQ(first, "1");  // after a quiet tick: at once
    if (withinTick) {
        EXPECT_EQ(held, "1");
    }
    EXPECT_EQ(afterTick, "12");
    // Unlike on a pipe, no frame is dropped from a run here.
    EXPECT_EQ(capturedOutput(), "1234x");  // every frame, in order
}

}  // namespace
