// Block steps and the copy: the same bytes, counts and failures step by step
// and in runs, across buffer refills and the buffer's growth.
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include "platform/console/Program.h"
#include "tests/support/FileFixture.h"

namespace platform::testing {
namespace {

using seams::FileStep;

class BlockSteps : public FileFixture {
  protected:
    // Bytes that differ at every offset, so a lost or doubled step shows.
    static std::string pattern(size_t size) {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + i / 251);
        return data;
    }
    // Copies FROM.BIN to TO.BIN in steps of 1, 2, 3 and 4 bytes in turn.
    static void copyUneven() {
        ByteFile in, out;
        openBytesRead(in, "FROM.BIN");
        createBytes(out, "TO.BIN");
        char block[4];
        for (size_t step = 0;; ++step) {
            size_t got = readBlock(in, block, step % 4 + 1);
            if (got == 0) break;
            if (writeBlock(out, block, got) != got) break;
        }
        closeBytes(in);
        closeBytes(out);
    }
};

TEST_F(BlockSteps, UnevenStepsAcrossRefillsAndGrowthCopyExactlyAndCountEveryStep) {
    // Past the first 64 KiB buffer and twice past the grown 1 MiB one.
    const std::string data = pattern(2 * 1024 * 1024 + 64 * 1024 + 7);
    tree.write("WORK/FROM.BIN", data);
    copyUneven();
    EXPECT_EQ(takeIoResult(), 0);
    EXPECT_EQ(tree.read("WORK/TO.BIN"), data);
    // Steps of 1+2+3+4 = 10 bytes per round of four; the last read gives 0.
    size_t rounds = data.size() / 10, rest = data.size() % 10;
    int partial = rest == 0 ? 0 : rest <= 1 ? 1 : rest <= 3 ? 2 : rest <= 6 ? 3 : 4;
    int writes = static_cast<int>(rounds * 4) + partial;
    EXPECT_EQ(seams::stepsDone(FileStep::read), writes + 1);
    EXPECT_EQ(seams::stepsDone(FileStep::write), writes);
}

TEST_F(BlockSteps, AFaultArmedDeepInABufferedStretchFiresAtItsStep) {
    const std::string data = pattern(3 * 1024 * 1024 + 5);
    tree.write("WORK/FROM.BIN", data);
    struct Case {
        FileStep kind;
        int nth;
        int dos;
    };
    // Steps inside the first buffer, just past the growth, and deep in a
    // grown buffer: none of them a refill or a flush.
    const Case cases[] = {
        {FileStep::read, 1000, kErrDiskRead},    {FileStep::read, 16385, kErrDiskRead},
        {FileStep::read, 500001, kErrDiskRead},  {FileStep::write, 1000, kErrDiskWrite},
        {FileStep::write, 16385, kErrDiskWrite}, {FileStep::write, 500001, kErrDiskWrite},
    };
    for (const Case& c : cases) {
        seams::clearFaults();
        seams::failStep(c.kind, c.nth, c.kind == FileStep::read ? EIO : ENOSPC);
        ByteFile in, out;
        openBytesRead(in, "FROM.BIN");
        createBytes(out, "TO.BIN");
        char block[4];
        while (size_t got = readBlock(in, block, 4)) {
            if (writeBlock(out, block, got) != got) break;
        }
        closeBytes(in);
        closeBytes(out);
        EXPECT_EQ(takeIoResult(), c.dos) << c.nth;
        // Every step before the failing one went through, none after it.
        EXPECT_EQ(tree.read("WORK/TO.BIN"), data.substr(0, static_cast<size_t>(c.nth - 1) * 4))
            << c.nth;
        EXPECT_EQ(seams::stepsDone(c.kind), c.nth) << c.nth;
    }
}

// The failure place counts every step of every open file, whether the
// copy stepped one block at a time or ran steps together.
TEST_F(BlockSteps, TheFailurePlaceCountsEveryStepOfACopyHoweverItRan) {
    for (bool together : {false, true}) {
        start();  // the running count starts again
        tree.write("WORK/FROM.BIN", pattern(100000));
        seams::failStep(FileStep::write, 1000, ENOSPC);
        ByteFile in, out;
        openBytesRead(in, "FROM.BIN");  // step 1
        createBytes(out, "TO.BIN");     // step 2
        char block[4];
        if (together) {
            EXPECT_EQ(copyBlocks(in, out, block), uint64_t{999} * 4);
        } else {
            while (size_t got = readBlock(in, block, 4)) {
                if (writeBlock(out, block, got) != got) break;
            }
        }
        EXPECT_EQ(seams::stepsDone(FileStep::read), 1000) << together;
        seams::captureConsole("");
        try {
            console::ioCheck();
            ADD_FAILURE() << "ioCheck returned";
        } catch (const console::ProgramEnd& end) {
            EXPECT_EQ(end.exitCode, kErrDiskWrite);
        }
        // 1000 reads and 1000 writes after the open and the create: 2002.
        EXPECT_EQ(seams::capturedOutput(), "Runtime error 101 at 0004:07D2.\r\n") << together;
        closeBytes(in);
        closeBytes(out);
    }
}

// A copy as the folder commands run it. Returns the bytes copied; buffer
// ends as the copy leaves it.
size_t copyInRuns(char (&buffer)[4]) {
    ByteFile in, out;
    openBytesRead(in, "FROM.BIN");
    createBytes(out, "TO.BIN");
    auto copied = static_cast<size_t>(copyBlocks(in, out, buffer));
    closeBytes(in);
    closeBytes(out);
    return copied;
}

// The write steps done when the signal came, and how often it came.
int gWritesAtSignal = 0;
int gSignals = 0;

TEST_F(BlockSteps, ASignalArmedDeepInACopyComesAtItsStepAndTheCopyGoesOn) {
    const std::string data = pattern(3 * 1024 * 1024 + 5);
    tree.write("WORK/FROM.BIN", data);
    auto oldHandler = std::signal(SIGUSR1, [](int) {
        gWritesAtSignal = seams::stepsDone(FileStep::write);
        ++gSignals;
    });
    for (FileStep kind : {FileStep::read, FileStep::write}) {
        seams::clearFaults();
        seams::signalAtStep(kind, 300001, SIGUSR1);
        gWritesAtSignal = gSignals = 0;
        char buffer[4] = {};
        EXPECT_EQ(copyInRuns(buffer), data.size());
        EXPECT_EQ(takeIoResult(), 0);
        EXPECT_EQ(tree.read("WORK/TO.BIN"), data);
        EXPECT_EQ(gSignals, 1);
        // A read step signals before its write; a write step once counted.
        EXPECT_EQ(gWritesAtSignal, kind == FileStep::read ? 300000 : 300001);
    }
    std::signal(SIGUSR1, oldHandler);
}

TEST_F(BlockSteps, AMovedHandleGoesOnWhereTheOtherStood) {
    tree.write("WORK/FROM.BIN", "0123456789");
    ByteFile first;
    openBytesRead(first, "FROM.BIN");
    char block[4] = {};
    EXPECT_EQ(readBlock(first, block, 4), 4u);
    ByteFile second = std::move(first);
    EXPECT_EQ(readBlock(second, block, 4), 4u);
    EXPECT_EQ(std::string(block, 4), "4567");
    closeBytes(second);
    EXPECT_EQ(takeIoResult(), 0);
}

TEST_F(BlockSteps, RunsCopyTheSameBytesAndCountEveryStepTheyStandFor) {
    // Sizes that end inside a step, at a buffer's end and past the growth.
    for (size_t size : {size_t{0}, size_t{3}, size_t{64 * 1024}, size_t{3 * 1024 * 1024 + 6}}) {
        const std::string data = pattern(size);
        tree.write("WORK/FROM.BIN", data);
        seams::clearFaults();
        char buffer[4] = {};
        EXPECT_EQ(copyInRuns(buffer), size);
        EXPECT_EQ(takeIoResult(), 0);
        EXPECT_EQ(tree.read("WORK/TO.BIN"), data) << size;
        int steps = static_cast<int>((size + 3) / 4);
        EXPECT_EQ(seams::stepsDone(FileStep::read), steps + 1) << size;
        EXPECT_EQ(seams::stepsDone(FileStep::write), steps) << size;
        if (size >= 4) {
            // The buffer holds the last step, whole or the short one.
            size_t last = size % 4 == 0 ? 4 : size % 4;
            EXPECT_EQ(std::string(buffer, last), data.substr(size - last)) << size;
        }
    }
    // An armed fault still fails its own step, deep in a buffered stretch.
    const std::string data = pattern(3 * 1024 * 1024 + 5);
    tree.write("WORK/FROM.BIN", data);
    for (FileStep kind : {FileStep::read, FileStep::write}) {
        seams::clearFaults();
        seams::failStep(kind, 500001, kind == FileStep::read ? EIO : ENOSPC);
        char buffer[4] = {};
        EXPECT_EQ(copyInRuns(buffer), size_t{500000} * 4);
        EXPECT_EQ(takeIoResult(), kind == FileStep::read ? kErrDiskRead : kErrDiskWrite);
        EXPECT_EQ(tree.read("WORK/TO.BIN"), data.substr(0, size_t{500000} * 4));
        EXPECT_EQ(seams::stepsDone(kind), 500001);
    }
}

// Steps taken on both files before the copy leave the target holding bytes
// of its own at the place the source's next byte has in its buffer: the
// runs that follow keep them.
TEST_F(BlockSteps, ACopyAfterStepsOnBothFilesKeepsTheTargetsOwnBytes) {
    const std::string data = pattern(3 * 1024 * 1024 + 6);
    tree.write("WORK/FROM.BIN", data);
    for (size_t skip : {size_t{4}, size_t{64 * 1024}, size_t{1024 * 1024 + 4}}) {
        ByteFile in, out;
        openBytesRead(in, "FROM.BIN");
        createBytes(out, "TO.BIN");
        std::string skipped(skip, '\0');
        const std::string own(skip, 'h');
        EXPECT_EQ(readBlock(in, skipped.data(), skip), skip);
        EXPECT_EQ(writeBlock(out, own.data(), skip), skip);
        char buffer[4] = {};
        EXPECT_EQ(copyBlocks(in, out, buffer), data.size() - skip);
        closeBytes(in);
        closeBytes(out);
        EXPECT_EQ(takeIoResult(), 0);
        EXPECT_EQ(tree.read("WORK/TO.BIN"), own + data.substr(skip)) << skip;
    }
}

TEST_F(BlockSteps, StepsOnClosedOrWrongWayFilesFailAsBefore) {
    tree.write("WORK/FROM.BIN", "0123456789");
    char block[4] = {};
    ByteFile never;
    EXPECT_EQ(readBlock(never, block, 0), 0u);  // even an empty step needs an open file
    EXPECT_EQ(takeIoResult(), kErrFileNotOpen);
    ByteFile in;
    openBytesRead(in, "FROM.BIN");
    EXPECT_EQ(writeBlock(in, block, 4), 0u);
    EXPECT_EQ(takeIoResult(), kErrNotOpenForOutput);
    EXPECT_EQ(readBlock(in, block, 4), 4u);
    EXPECT_EQ(readBlock(in, block, 4), 4u);
    EXPECT_EQ(std::string(block, 4), "4567");
    closeBytes(in);
    EXPECT_EQ(readBlock(in, block, 4), 0u);
    EXPECT_EQ(takeIoResult(), kErrFileNotOpen);
    seams::failStep(FileStep::read, 1, EIO);
    ByteFile again;
    openBytesRead(again, "FROM.BIN");
    EXPECT_EQ(readBlock(again, block, 4), 0u);
    EXPECT_EQ(takeIoResult(), kErrDiskRead);
    EXPECT_EQ(readBlock(again, block, 4), 0u);  // a failed file stays failed
    EXPECT_EQ(takeIoResult(), kErrDiskRead);
    closeBytes(again);
    takeIoResult();
}

TEST_F(BlockSteps, AHostWriteFailingBehindTheCopyIsStillReportedAndWritesNothingAfter) {
    // Writes past 3 MiB fail on the host (EFBIG), inside the helper thread.
    const std::string data = pattern(5 * 1024 * 1024 + 3);
    tree.write("WORK/FROM.BIN", data);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 3 * 1024 * 1024 + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ByteFile in, out;
    openBytesRead(in, "FROM.BIN");
    createBytes(out, "TO.BIN");
    char block[4];
    size_t copied = 0;
    bool refused = false;
    while (size_t got = readBlock(in, block, 4)) {
        if (writeBlock(out, block, got) != got) {
            refused = true;
            break;
        }
        copied += got;
    }
    closeBytes(in);
    closeBytes(out);
    int result = takeIoResult();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(refused);
    EXPECT_EQ(result, kErrDiskWrite);
    EXPECT_LT(copied, data.size());
    std::string left = tree.read("WORK/TO.BIN");
    EXPECT_LE(left.size(), small.rlim_cur);
    EXPECT_EQ(left, data.substr(0, left.size()));
}

}  // namespace
}  // namespace platform::testing
