// Paths longer than the file services take name nothing, on host directories
// and on images alike: no service ever acts on a shorter name than the one
// it was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/Paths.h"
#include "tests/support/FileFixture.h"
#include "tests/support/ImageFixture.h"

namespace platform::testing {
namespace {

std::string join(const std::vector<std::string>& names, char separator) {
    std::string out;
    for (const std::string& n : names) out += n + separator;
    return out;
}

// One folder per path length; in it the file F.TXT (named by a path of that
// length) and F.TX and F.T, the files that a path cut at 79 would name.
struct LengthCase {
    size_t length;  // of the DOS path of F.TXT
    bool named;     // whether the services take it
    std::string dir() const { return "C:\\" + join(chain(), '\\'); }
    std::string hostDir() const { return join(chain(), '/'); }
    std::vector<std::string> chain() const {
        return testsupport::folderChain(3, length - 5, static_cast<char>('A' + length % 26));
    }
};

const LengthCase kLengths[] = {{78, true}, {79, true}, {80, false}, {81, false}, {120, false}};

enum class Drive { host, image };

class LongPaths : public FileFixture, public ::testing::WithParamInterface<Drive> {
  protected:
    void SetUp() override {
        FileFixture::SetUp();
        for (const LengthCase& c : kLengths) {
            for (const char* name : {"F.TXT", "F.TX", "F.T"}) {
                tree.write("C/" + c.hostDir() + name, name);
            }
        }
        if (GetParam() == Drive::host) {
            start({{'C', tree.path("C")}});
            return;
        }
        if (!fattest::havePeerTools()) GTEST_SKIP() << "mtools or dosfstools missing";
        fattest::VolumeAt image = fattest::makeVolume(tree.path("c.img"), fattest::kFatKinds[1]);
        fattest::shellOutput("mcopy -s " + image.mtools() + " '" + tree.path("C") + "'/* ::/");
        start({{'C', image.file}});
    }

    // What the drive holds at name in the case's folder, read after the
    // drive is closed (mtools for the image): "(none)" when nothing.
    std::string heldText(const LengthCase& c, const std::string& name) {
        if (GetParam() == Drive::host) {
            std::string rel = "C/" + c.hostDir() + name;
            return tree.exists(rel) ? tree.read(rel) : "(none)";
        }
        std::string out;
        int status = fattest::shell(
            "mtype -i '" + tree.path("c.img") + "' '::/" + c.hostDir() + name + "'", &out);
        return status == 0 ? out : "(none)";
    }
};

TEST_P(LongPaths, EveryServiceTakesAPathOfAtMost79CharactersAndNoLonger) {
    for (const LengthCase& c : kLengths) {
        SCOPED_TRACE(c.length);
        const std::string file = c.dir() + "F.TXT";
        ASSERT_EQ(file.size(), c.length);
        const int refused = c.named ? 0 : kErrPathNotFound;

        // Search: the name itself, and a pattern.
        EXPECT_EQ(findFirst(file, kAttrAnyEntry), c.named);
        EXPECT_EQ(search(c.dir() + "F.*").empty(), c.dir().size() + 3 > kMaxDosPath);
        EXPECT_EQ(fileExists(file), c.named);

        // Reading, as text and as bytes.
        TextFile text;
        openTextRead(text, file);
        EXPECT_EQ(takeIoResult(), refused);
        if (c.named) {
            EXPECT_EQ(readTextLine(text), "F.TXT");
            closeText(text);
        }
        EXPECT_EQ(readAll(file), c.named ? "F.TXT" : "");
        EXPECT_EQ(takeIoResult(), c.named ? 0 : kErrFileNotOpen);

        // Appending, creating a file beside it, renaming, replacing, deleting.
        openTextAppend(text, file);
        EXPECT_EQ(takeIoResult(), refused);
        if (c.named) closeText(text);
        const std::string made = c.dir() + "N.TXT";
        ByteFile bytes;
        createBytes(bytes, made);
        EXPECT_EQ(takeIoResult(), made.size() > kMaxDosPath ? kErrPathNotFound : 0);
        closeBytes(bytes);
        takeIoResult();
        const std::string moved = c.dir() + "G.TXT";
        renameFile(file, moved);
        EXPECT_EQ(takeIoResult(), refused);
        renameFile(moved, file);
        EXPECT_EQ(takeIoResult(), refused);
        replaceFile(file, c.dir() + "F.TX");
        EXPECT_EQ(takeIoResult(), refused);
        eraseFile(c.named ? c.dir() + "F.TX" : file);
        EXPECT_EQ(takeIoResult(), refused);
    }

    // A refused path left every file of its folder as it was; a taken one
    // was renamed onto F.TX, which was then deleted.
    resetMachine();
    for (const LengthCase& c : kLengths) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(heldText(c, "F.TXT"), c.named ? "(none)" : "F.TXT");
        EXPECT_EQ(heldText(c, "F.TX"), c.named ? "(none)" : "F.TX");
        EXPECT_EQ(heldText(c, "F.T"), "F.T");
        EXPECT_EQ(heldText(c, "G.TXT"), "(none)");
        EXPECT_EQ(heldText(c, "N.TXT"), c.dir().size() + 5 <= kMaxDosPath ? "" : "(none)");
        EXPECT_EQ(heldText(c, "N.TX"), "(none)");
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, LongPaths, ::testing::Values(Drive::host, Drive::image),
                         [](const auto& info) {
                             return std::string(info.param == Drive::host ? "Host" : "Image");
                         });

}  // namespace
}  // namespace platform::testing
