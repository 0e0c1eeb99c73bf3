/*
 * Runs the file services on a host tree that the fixture provides, and checks both what they
 * return and what is left on the host. Files are laid out and inspected through tree with host
 * paths such as WORK/TEN.BIN, while the services get DOS paths, the relative ones starting in
 * WORK. The services report failures through one shared pending number, which takeIoResult() reads
 * and clears; a test that leaves it untaken carries it into its next check. Host errors are
 * injected with seams::failStep, which picks the nth step of a kind, so those tests depend on the
 * exact number of steps the services count.
 */
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/console/Program.h"
#include "tests/support/FileFixture.h"

namespace platform::testing {
namespace {

using seams::FileStep;

class ByteFiles : public FileFixture {};

// Ten bytes read four at a time come as 4, 4, 2 and then 0. After the short read only the first
// two bytes of block are new, so only they are compared.
TEST_F(ByteFiles, BlockReadsReturnTheCountAndCopiesAreExact) {
    tree.write("WORK/TEN.BIN", "0123456789");
    ByteFile f;
    openBytesRead(f, "TEN.BIN");
    char block[4];
    EXPECT_EQ(readBlock(f, block, 4), 4u);
    EXPECT_EQ(readBlock(f, block, 4), 4u);
    EXPECT_EQ(readBlock(f, block, 4), 2u);
    EXPECT_EQ(std::string(block, 2), "89");
    EXPECT_EQ(readBlock(f, block, 4), 0u);
    closeBytes(f);
    std::string data;
    // The term i * 7 repeats every 256 bytes, and i / 256 shifts each repeat by one: byte 0 is 0
    // and byte 256 is 1. A stretch that is lost, doubled or swapped in the copy therefore shows.
    for (int i = 0; i < 300000; ++i) data += static_cast<char>(i * 7 + i / 256);
    tree.write("WORK/BIG.BIN", data);
    // The copy goes in blocks of three bytes, which divide no power of two, so blocks would
    // straddle the edges of any buffer of such a size.
    ByteFile in, out;
    openBytesRead(in, "BIG.BIN");
    createBytes(out, "COPY.BIN");
    while (size_t got = readBlock(in, block, 3)) EXPECT_EQ(writeBlock(out, block, got), got);
    closeBytes(in);
    closeBytes(out);
    // One check at the end is enough for the whole copy, since later successes do not clear a
    // number that a step left pending.
    EXPECT_EQ(takeIoResult(), 0);
    EXPECT_EQ(tree.read("WORK/COPY.BIN"), data);
}

// A file opened for a glance has no buffer of its own: its reads must still
// be the steps of a buffered file, byte for byte, to the end and on failure.
TEST_F(ByteFiles, AGlanceReadsWhatABufferedReadReads) {
    std::string data;
    for (int i = 0; i < 70000; ++i) data += static_cast<char>(i * 13 + i / 251);
    tree.write("WORK/WAVE.BIN", data);
    tree.write("WORK/SHORT.BIN", "RIFF");
    ByteFile f;
    openBytesForAGlance(f, "SHORT.BIN");
    char header[32];
    EXPECT_EQ(readBlock(f, header, sizeof header), 4u);
    EXPECT_EQ(std::string(header, 4), "RIFF");
    EXPECT_EQ(readBlock(f, header, sizeof header), 0u);
    closeBytes(f);
    openBytesForAGlance(f, "WAVE.BIN");
    std::string got;
    // The first four pieces take 65578 of the 70000 bytes, so the last one asks for 65536 and gets
    // 4422. The resize cuts each block to what was really read.
    for (size_t piece : {size_t{32}, size_t{3}, size_t{65536}, size_t{7}, size_t{65536}}) {
        std::string block(piece, '\0');
        block.resize(readBlock(f, block.data(), piece));
        got += block;
    }
    closeBytes(f);
    EXPECT_EQ(got, data);
    EXPECT_EQ(got, readAll("WAVE.BIN"));
    EXPECT_EQ(takeIoResult(), 0);

    openBytesForAGlance(f, "WAVE.BIN");
    // Counting of reads starts again here, so the second read from now on fails, however many were
    // made above.
    seams::failStep(FileStep::read, 2, EIO);
    EXPECT_EQ(readBlock(f, header, 8), 8u);
    EXPECT_EQ(readBlock(f, header, 8), 0u);
    EXPECT_EQ(takeIoResult(), kErrDiskRead);
    EXPECT_EQ(readBlock(f, header, 8), 0u);  // a failed file reads nothing more
    EXPECT_EQ(takeIoResult(), kErrDiskRead);
    // One good read, one injected failure and one refused read: a call on a failed file still
    // counts as a step. It also sets its error anew, as the number had been taken in between.
    EXPECT_EQ(seams::stepsDone(FileStep::read), 3);
    closeBytes(f);
}

TEST_F(ByteFiles, ReadOnlyDirectoriesAndMissingPathsAreRefused) {
    tree.write("WORK/RO.TXT", "keep");
    // 0x21 is the read-only bit (0x01) with the archive bit (0x20). MODE.TXT below gets its
    // protection from the host's mode bits instead, and both must be refused alike.
    tree.setAttr("WORK/RO.TXT", 0x21);
    tree.write("WORK/MODE.TXT", "keep");
    chmod(tree.path("WORK/MODE.TXT").c_str(), 0444);
    tree.write("WORK/OTHER.TXT", "other");
    tree.mkdir("WORK/SUB");
    // step is a plain function pointer, so the lambdas capture nothing and each makes a handle of
    // its own.
    struct Case {
        const char* what;
        void (*step)();
        int error;
    };
    // All rows run in order on the same tree. Each must fail without changing anything, or later
    // rows would meet other files than they name; OTHER.TXT, for one, serves three rows.
    const Case cases[] = {
        {"create over read-only",
         [] {
             ByteFile f;
             createBytes(f, "RO.TXT");
         },
         kErrAccessDenied},
        {"create over mode 444",
         [] {
             ByteFile f;
             createBytes(f, "MODE.TXT");
         },
         kErrAccessDenied},
        {"append to read-only",
         [] {
             TextFile f;
             openTextAppend(f, "RO.TXT");
         },
         kErrAccessDenied},
        {"erase read-only", [] { eraseFile("RO.TXT"); }, kErrAccessDenied},
        {"rename over read-only", [] { renameFile("OTHER.TXT", "RO.TXT"); }, kErrAccessDenied},
        {"rename over a file", [] { renameFile("RO.TXT", "other.txt"); }, kErrAccessDenied},
        {"open a directory",
         [] {
             ByteFile f;
             openBytesRead(f, "SUB");
         },
         kErrAccessDenied},
        {"create over a directory",
         [] {
             ByteFile f;
             createBytes(f, "SUB");
         },
         kErrAccessDenied},
        {"erase a directory", [] { eraseFile("SUB"); }, kErrAccessDenied},
        {"open missing",
         [] {
             ByteFile f;
             openBytesRead(f, "NONE.BIN");
         },
         kErrFileNotFound},
        {"open in missing folder",
         [] {
             ByteFile f;
             openBytesRead(f, "NODIR\\A.BIN");
         },
         kErrPathNotFound},
        {"create in missing folder",
         [] {
             ByteFile f;
             createBytes(f, "NODIR\\A.BIN");
         },
         kErrPathNotFound},
        {"create on unmapped drive",
         [] {
             ByteFile f;
             // No volume is mounted as Q, so resolve itself answers with 3 and no directory is
             // looked at.
             createBytes(f, "Q:\\A.BIN");
         },
         kErrPathNotFound},
        {"erase missing", [] { eraseFile("NONE.BIN"); }, kErrFileNotFound},
        {"rename missing", [] { renameFile("NONE.BIN", "X.BIN"); }, kErrFileNotFound},
        {"rename across drives", [] { renameFile("OTHER.TXT", "C:\\OTHER.TXT"); }, 17},
    };
    for (const Case& c : cases) {
        c.step();
        // Taking the number also clears it, so a row that wrongly succeeds shows 0 and not the
        // error of the row before.
        EXPECT_EQ(takeIoResult(), c.error) << c.what;
    }
    EXPECT_EQ(tree.read("WORK/RO.TXT"), "keep");
    EXPECT_EQ(tree.read("WORK/MODE.TXT"), "keep");
    EXPECT_EQ(tree.read("WORK/OTHER.TXT"), "other");
    renameFile("RO.TXT", "SUB\\MOVED.TXT");  // a read-only file itself may be renamed
    EXPECT_EQ(takeIoResult(), 0);
    EXPECT_EQ(tree.read("WORK/SUB/MOVED.TXT"), "keep");
}

class Replacing : public FileFixture {};

TEST_F(Replacing, ReplacesAFileInOneStepUnderDosRules) {
    struct Case {
        const char* what;
        const char* target;  // what stands at the target name before, or nullptr
        uint8_t attr;        // its attribute byte
        int error;
    };
    const Case cases[] = {
        {"no target", nullptr, 0, 0},
        {"a file", "old", 0x20, 0},
        {"a read-only file", "old", 0x21, kErrAccessDenied},
        {"a folder", "", 0x10, kErrAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.write("WORK/list.new", "new");
        // The directory bit 0x10 decides whether the target is made as a folder or as a file; a
        // null target makes neither.
        if (c.target != nullptr && c.attr == 0x10) tree.mkdir("WORK/LIST.OS");
        if (c.target != nullptr && c.attr != 0x10) {
            // The host name is in mixed case while replaceFile is given list.os, so the check
            // below can tell a kept name from a new one.
            tree.write("WORK/List.Os", c.target);
            tree.setAttr("WORK/List.Os", c.attr);
        }
        replaceFile("list.new", "list.os");
        EXPECT_EQ(takeIoResult(), c.error);
        if (c.error == 0) {
            EXPECT_EQ(readAll("LIST.OS"), "new");
            // An existing file keeps its host name.
            EXPECT_TRUE(tree.exists(c.target != nullptr ? "WORK/List.Os" : "WORK/list.os"));
            EXPECT_FALSE(tree.exists("WORK/list.new"));
        } else {
            // A refused replace must leave the source whole under its old name.
            EXPECT_EQ(tree.read("WORK/list.new"), "new");
        }
        // Empties WORK for the next row: a read-only file or a folder left at the target name
        // would decide that row's result.
        for (const auto& entry : std::filesystem::directory_iterator(tree.path("WORK")))
            std::filesystem::remove_all(entry.path());
    }
    replaceFile("missing.new", "list.os");
    EXPECT_EQ(takeIoResult(), kErrFileNotFound);
}

TEST_F(Replacing, AFolderIsKnownByWhatItIsWhateverPathReachesIt) {
    tree.write("WORK/A/B/F.TXT", "f");
    tree.write("WORK/C/G.TXT", "g");
    auto folderOf = [](const char* pattern) {
        EXPECT_TRUE(findFirst(pattern, kAttrAnyEntry)) << pattern;
        return searchedFolder();
    };
    std::optional<FolderIdentity> b = folderOf("A\\B\\*.*");
    // Needed before the comparisons: two empty optionals are equal, so without a value in b the
    // checks for equality could pass while proving nothing.
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(folderOf("A\\.\\B\\..\\B\\*.*"), b);
    // Reaches the folder through drive C instead of the working directory. These are two volumes,
    // yet the identity must be the same.
    EXPECT_EQ(folderOf("C:\\WORK\\A\\B\\F.TXT"), b);
    EXPECT_NE(folderOf("A\\*.*"), b);
    EXPECT_NE(folderOf("C\\*.*"), b);
    // The folder exists and can be read, but a search without a match must not leave the folder of
    // the search before it.
    EXPECT_FALSE(findFirst("A\\B\\NONE.*", kAttrAnyEntry));
    EXPECT_EQ(searchedFolder(), std::nullopt);
}

class Pending : public FileFixture {};

TEST_F(Pending, TextStepsPauseWhileByteStepsRunAndReplaceTheNumber) {
    tree.write("WORK/IN.TXT", "first\r\nsecond\r\n");
    tree.write("WORK/GONE.TXT", "x");
    TextFile in, out;
    openTextRead(in, "IN.TXT");
    createText(out, "OUT.TXT");
    ByteFile missing;
    openBytesRead(missing, "NONE.BIN");  // untested: 2 stays pending
    ASSERT_TRUE(ioPending());
    // With 2 pending, each text read acts as if at the end of the text and takes nothing from the
    // file; the line "first" read further down proves it.
    EXPECT_EQ(readTextLine(in), "");
    EXPECT_TRUE(textEof(in));
    EXPECT_EQ(readTextChar(in), kCtrlZ);
    // This line is dropped for good, not held back until the number is taken: OUT.TXT ends up with
    // "kept" alone.
    writeTextLine(out, "lost");
    eraseFile("GONE.TXT");  // runs, succeeds, leaves the number
    EXPECT_FALSE(tree.exists("WORK/GONE.TXT"));
    openBytesRead(missing, "NODIR\\NONE.BIN");  // runs and fails: its number replaces
    EXPECT_EQ(takeIoResult(), kErrPathNotFound);
    // Nothing was taken while the failure was pending.
    EXPECT_EQ(readTextLine(in), "first");
    writeTextLine(out, "kept");
    closeText(in);
    closeText(out);
    EXPECT_EQ(takeIoResult(), 0);
    EXPECT_EQ(tree.read("WORK/OUT.TXT"), "kept\r\n");
}

TEST_F(Pending, IoCheckEndsWithTheReportAndTheNumberAsExitCode) {
    ByteFile f;
    eraseFile("A.TXT");              // step 1, fails with 2
    createBytes(f, "NODIR\\B.TXT");  // step 2, fails with 3 and replaces it
    try {
        // ioCheck ends the program by throwing ProgramEnd, which is what lets a test catch it and
        // look at the exit code.
        console::ioCheck();
        FAIL() << "ioCheck returned";
    } catch (const console::ProgramEnd& end) {
        EXPECT_EQ(end.exitCode, kErrPathNotFound);
    }
    // 003 is the second failure's number, which replaced the 2 of the erase. The address is the
    // failure place noted by beginStep, not a place in the code: two steps were begun, the latest
    // a create.
    EXPECT_EQ(seams::capturedOutput(), "Runtime error 003 at 0002:0002.\r\n");
    // The number was taken before the throw, so the second ioCheck finds nothing and returns.
    EXPECT_FALSE(ioPending());
    console::ioCheck();  // nothing pending: returns
}

class Faults : public FileFixture {
  protected:
    // Copies FROM.BIN to TO.BIN 4 bytes a step, as add and remove do; no
    // step is tested.
    static void copy() {
        ByteFile in, out;
        openBytesRead(in, "FROM.BIN");
        createBytes(out, "TO.BIN");
        // The loop ends only when a read delivers nothing. After a failed write it goes on reading
        // and writing, so the number left at the end is that of the last step that failed.
        char block[4];
        while (size_t got = readBlock(in, block, sizeof block)) writeBlock(out, block, got);
        closeBytes(in);
        closeBytes(out);
    }
};

TEST_F(Faults, StepsAreCountedAtTheLevelOfTheFileServices) {
    tree.write("WORK/FROM.BIN", "0123456789");
    copy();
    EXPECT_EQ(takeIoResult(), 0);
    EXPECT_EQ(seams::stepsDone(FileStep::open), 1);
    // Only the services count steps: FROM.BIN was made through tree and adds nothing here.
    EXPECT_EQ(seams::stepsDone(FileStep::create), 1);
    EXPECT_EQ(seams::stepsDone(FileStep::read), 4);  // 4, 4, 2 and 0 bytes
    // One fewer than the reads, as the read of 0 bytes ends the loop before a write.
    EXPECT_EQ(seams::stepsDone(FileStep::write), 3);
    EXPECT_EQ(seams::stepsDone(FileStep::close), 2);
    TextFile t;
    createText(t, "T.TXT");
    writeTextLine(t, "a");
    writeTextLine(t, "b");
    closeText(t);  // the buffered lines go out in one write step
    EXPECT_EQ(seams::stepsDone(FileStep::write), 4);
    eraseFile("T.TXT");
    renameFile("TO.BIN", "T.BIN");
    EXPECT_EQ(seams::stepsDone(FileStep::erase), 1);
    EXPECT_EQ(seams::stepsDone(FileStep::rename), 1);
    seams::failStep(FileStep::write, 5, ENOSPC);  // counting starts again for that kind
    EXPECT_EQ(seams::stepsDone(FileStep::write), 0);
    // Two closes from copy and one from closeText: setting a fault on writes leaves the counts of
    // other kinds alone.
    EXPECT_EQ(seams::stepsDone(FileStep::close), 3);
}

TEST_F(Faults, AFailedWriteLeavesWhatWasWrittenBeforeItAndNothingMore) {
    tree.write("WORK/FROM.BIN", "0123456789ABCDEFGHIJ");
    seams::failStep(FileStep::write, 3, ENOSPC);
    copy();
    EXPECT_EQ(takeIoResult(), kErrDiskWrite);
    // Two blocks of four were written before the third failed. copy still offers the last two
    // blocks, but a failed file takes nothing more, so no later bytes end up behind a gap.
    EXPECT_EQ(tree.read("WORK/TO.BIN"), "01234567");
}

TEST_F(Faults, EachStepFailsWithTheNumberTheHostErrorMapsTo) {
    tree.write("WORK/FROM.BIN", "0123456789");
    struct Case {
        FileStep kind;
        int nth;
        int hostErrno;
        int dos;
        const char* left;  // TO.BIN afterwards; "-" when there is none
    };
    // A failed read returns 0 and so ends the copy after one block, leaving "0123". A failed first
    // write leaves the file made but empty. The second close is that of TO.BIN, as copy closes its
    // source first, and by then all ten bytes are there.
    const Case cases[] = {
        // The block writes and the close that follow a failed create run on a
        // file that is not open: they fail themselves and their 103 replaces.
        {FileStep::create, 1, EROFS, kErrFileNotOpen, "-"},
        {FileStep::read, 2, EIO, kErrDiskRead, "0123"},
        {FileStep::write, 1, EDQUOT, kErrDiskWrite, ""},
        {FileStep::close, 2, EIO, kErrDiskWrite, "0123456789"},
    };
    for (const Case& c : cases) {
        eraseFile("TO.BIN");
        // There is no TO.BIN to erase in the first row, nor after the failed create, so the erase
        // leaves a 2 that must not reach the check below.
        takeIoResult();
        seams::failStep(c.kind, c.nth, c.hostErrno);
        copy();
        EXPECT_EQ(takeIoResult(), c.dos) << int(c.kind) << " " << c.hostErrno;
        if (std::string(c.left) == "-") {
            EXPECT_FALSE(tree.exists("WORK/TO.BIN"));
        } else {
            EXPECT_EQ(tree.read("WORK/TO.BIN"), c.left) << int(c.kind);
        }
        // Drops a fault that did not fire, so that it cannot hit a step of a later row.
        seams::clearFaults();
    }
}

TEST_F(Faults, FailedOpensEraseAndRenameChangeNothing) {
    tree.write("WORK/A.TXT", "a");
    seams::failStep(FileStep::open, 1, EACCES);
    TextFile f;
    openTextRead(f, "A.TXT");
    EXPECT_EQ(takeIoResult(), kErrAccessDenied);
    // A failed open leaves the handle empty, so nothing needs closing.
    EXPECT_EQ(f.file, nullptr);
    seams::failStep(FileStep::create, 1, EMFILE);
    ByteFile b;
    createBytes(b, "C.TXT");
    EXPECT_EQ(takeIoResult(), kErrTooManyOpenFiles);
    seams::failStep(FileStep::erase, 1, EPERM);
    eraseFile("A.TXT");
    EXPECT_EQ(takeIoResult(), kErrAccessDenied);
    seams::failStep(FileStep::rename, 1, EACCES);
    renameFile("A.TXT", "B.TXT");
    EXPECT_EQ(takeIoResult(), kErrAccessDenied);
    // One listing covers three failures: C.TXT was not made, A.TXT was not erased, and it was not
    // renamed to B.TXT.
    EXPECT_EQ(tree.list("WORK"), std::vector<std::string>{"A.TXT"});
    // The fault fires once; the same step runs again afterwards.
    eraseFile("A.TXT");
    EXPECT_EQ(takeIoResult(), 0);
}

// Two short lines fit in the buffer, so the first write step comes with closeText, and only there
// can the full disk show.
TEST_F(Faults, AFailedTextFlushLosesTheBufferedLinesButClosesTheFile) {
    seams::failStep(FileStep::write, 1, ENOSPC);
    TextFile t;
    createText(t, "LOG.TXT");
    writeTextLine(t, "one");
    writeTextLine(t, "two");
    EXPECT_FALSE(ioPending());  // still in the buffer
    closeText(t);
    EXPECT_EQ(takeIoResult(), kErrDiskWrite);
    // The handle is released even though the flush failed; the caller has nothing left to close.
    EXPECT_EQ(t.file, nullptr);
    // createText had already made the file, so it stays behind empty.
    EXPECT_EQ(tree.read("WORK/LOG.TXT"), "");
}

}  // namespace
}  // namespace platform::testing
