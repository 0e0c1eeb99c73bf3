/*
 * Puts known bytes into host files and reads them back as DOS text, or writes text and checks the
 * bytes that reach the host. A TextFile carries its buffer and its direction from open to
 * closeText, which sends out any text still waiting. While an error is pending, reads and writes
 * return at once without touching the file, so an expected error is taken with takeIoResult()
 * before the next step.
 */
#include <string>
#include <vector>

#include "tests/support/FileFixture.h"

namespace platform::testing {
namespace {

using Lines = std::vector<std::string>;

class TextFiles : public FileFixture {
  protected:
    // Lines read the way the shell reads its files: a line, then the test.
    Lines readLines(const std::string& content) {
        tree.write("WORK/T.TXT", content);
        TextFile f;
        openTextRead(f, "T.TXT");
        Lines lines;
        // A line is read before the end is tested, so an empty file gives one empty line, while a
        // final line end adds none.
        do {
            lines.push_back(readTextLine(f));
        } while (!textEof(f));
        closeText(f);
        EXPECT_EQ(takeIoResult(), 0);
        return lines;
    }
};

TEST_F(TextFiles, LineEndsLongLinesAndCtrlZ) {
    std::string longLine(300, 'x');
    // A CR takes a following LF with it, so "a\r\rb" holds an empty line but "\r\n" ends just one.
    // Characters past 255 are read and dropped, so the line after the 300 x's starts at "next".
    const struct {
        std::string content;
        Lines lines;
    } cases[] = {
        {"", {""}},
        {"one", {"one"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\ntwo\rthree\r\nfour", {"one", "two", "three", "four"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {longLine + "\r\nnext", {std::string(255, 'x'), "next"}},
        {"head\x1atail\r\nmore", {"head"}},
        {"one\r\n\x1a\r\nhidden", {"one"}},
        {"\x1a", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(readLines(c.content), c.lines) << c.content.substr(0, 20);
}

TEST_F(TextFiles, CharactersStopAtCtrlZWithoutMovingOn) {
    // The literal is split because "\x1ab" would be read as one longer hex escape.
    tree.write("WORK/C.TXT",
               "a\r\x1a"
               "b");
    TextFile f;
    openTextRead(f, "C.TXT");
    EXPECT_EQ(readTextChar(f), 'a');
    EXPECT_FALSE(textEof(f));
    EXPECT_EQ(readTextChar(f), '\r');
    // The 'b' is still there, but Ctrl-Z ends the text and is not consumed, so later reads meet it
    // again.
    EXPECT_TRUE(textEof(f));
    EXPECT_EQ(readTextChar(f), kCtrlZ);
    EXPECT_EQ(readTextChar(f), kCtrlZ);
    EXPECT_EQ(readTextLine(f), "");
    closeText(f);
    EXPECT_EQ(takeIoResult(), 0);
}

TEST_F(TextFiles, LinesLongerThanTheReadBufferAndManyLines) {
    std::string content;
    for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i) + "\r\n";
    Lines lines = readLines(content);
    ASSERT_EQ(lines.size(), 20000u);
    EXPECT_EQ(lines[12345], "line 12345");
    EXPECT_EQ(readLines(std::string(200000, 'y') + "\nz"), (Lines{std::string(255, 'y'), "z"}));
    // A CR LF and a Ctrl-Z split by the end of the 64 KiB read-ahead.
    std::string head = "a\r\n" + std::string(65536 - 4, 'b');
    // The head is 3 + 65532 = 65535 bytes, so the CR is the last byte of the first buffer and the
    // LF the first of the next. Looking past the CR must refill the buffer, or the LF would count
    // as an empty line.
    EXPECT_EQ(readLines(head + "\r\nc"), (Lines{"a", std::string(255, 'b'), "c"}));
    EXPECT_EQ(readLines(head + "c\x1a"
                               "d"),
              (Lines{"a", std::string(255, 'b')}));
}

TEST_F(TextFiles, CreateTruncatesWritesCrLfAndAppendAdds) {
    tree.write("WORK/OUT.TXT", "old content that is longer");
    TextFile f;
    createText(f, "OUT.TXT");
    writeTextLine(f, "first");
    writeText(f, "sec");
    writeText(f, "ond");
    closeText(f);
    EXPECT_EQ(tree.read("WORK/OUT.TXT"), "first\r\nsecond");
    openTextAppend(f, "out.txt");
    writeTextLine(f, "");
    // Longer than the 4 KiB buffer, so two full buffers go out during the write and closeText
    // sends the rest.
    writeTextLine(f, std::string(10000, 'z'));
    closeText(f);
    EXPECT_EQ(takeIoResult(), 0);
    EXPECT_EQ(tree.read("WORK/OUT.TXT"), "first\r\nsecond\r\n" + std::string(10000, 'z') + "\r\n");
    // A new file gets the name as written; a longer one is cut as DOS cuts it.
    createText(f, "ding.wav");
    closeText(f);
    EXPECT_TRUE(tree.exists("WORK/ding.wav"));
    createText(f, "LongFileName.text");
    closeText(f);
    createText(f, "readme.");
    writeText(f, "r");
    closeText(f);
    EXPECT_EQ(readAll("README"), "r");
    EXPECT_EQ(takeIoResult(), 0);
    EXPECT_EQ(tree.list("WORK"),
              (std::vector<std::string>{"LongFile.tex", "OUT.TXT", "ding.wav", "readme"}));
    createText(f, "A*.TXT");
    EXPECT_EQ(takeIoResult(), kErrPathNotFound);
}

TEST_F(TextFiles, OpeningAnOpenFileAgainClosesItFirst) {
    TextFile f;
    createText(f, "RE.TXT");
    writeText(f, "written before");
    openTextRead(f, "RE.TXT");  // the waiting text goes out before the file is read
    EXPECT_EQ(readTextLine(f), "written before");
    closeText(f);
    EXPECT_EQ(takeIoResult(), 0);
}

TEST_F(TextFiles, TextFileLayerErrors) {
    tree.write("WORK/IN.TXT", "x");
    TextFile never;
    readTextLine(never);
    EXPECT_EQ(takeIoResult(), kErrFileNotOpen);
    writeText(never, "x");
    EXPECT_EQ(takeIoResult(), kErrFileNotOpen);
    closeText(never);
    EXPECT_EQ(takeIoResult(), kErrFileNotOpen);
    TextFile out;
    createText(out, "NEW.TXT");
    readTextLine(out);
    EXPECT_EQ(takeIoResult(), kErrNotOpenForInput);
    // True for a file that cannot be read, so a loop that waits for the end still stops.
    EXPECT_TRUE(textEof(out));
    EXPECT_EQ(takeIoResult(), kErrNotOpenForInput);
    closeText(out);
    TextFile in;
    openTextRead(in, "IN.TXT");
    writeTextLine(in, "y");
    EXPECT_EQ(takeIoResult(), kErrNotOpenForOutput);
    closeText(in);
    closeText(in);  // closed already
    EXPECT_EQ(takeIoResult(), kErrFileNotOpen);
    openTextAppend(in, "NOSUCH.TXT");
    EXPECT_EQ(takeIoResult(), kErrFileNotFound);
}

}  // namespace
}  // namespace platform::testing
