/*
 * Hands startMachine one reused setup that it must refuse for a different reason each time, then
 * one it accepts, and looks up a file through the mounted drive.
 */
#include "platform/Machine.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/Files.h"
#include "tests/support/TempTreeFixture.h"

namespace platform {
namespace {

TEST(Machine, DrivesThatCannotBeOpenedAreNamedAndNothingStarts) {
    testsupport::TempTree tree;
    tree.write("file.txt", "not a drive");
    resetMachine();
    MachineSetup setup;
    setup.workingDirectory = tree.root();
    setup.drives = {{'C', tree.path("missing")}};
    EXPECT_EQ(startMachine(setup), tree.path("missing") + ": no such directory or disk image");
    setup.drives = {{'C', tree.path("file.txt")}};
    EXPECT_NE(startMachine(setup).find(tree.path("file.txt")), std::string::npos);
    // With an image suffix the image layer's own reason is kept, not replaced.
    setup.drives = {{'C', tree.path("file.txt") + ":p2"}};
    EXPECT_EQ(startMachine(setup), tree.path("file.txt") + ": too small to be a disk image");
    setup.drives = {{'C', tree.root()}};
    // The working directory is opened before any drive, so this is refused although C: now names a
    // real folder.
    setup.workingDirectory = tree.path("nowhere");
    EXPECT_NE(startMachine(setup), "");
    // Put back so that only the letter can cause the next refusal.
    setup.workingDirectory = tree.root();
    setup.drives = {{'?', tree.root()}};
    EXPECT_NE(startMachine(setup), "");
    setup.drives = {{'d', tree.root()}};  // either case
    EXPECT_EQ(startMachine(setup), "");
    EXPECT_TRUE(files::fileExists("D:\\FILE.TXT"));
    // The successful start left D: mounted on tree, so it is closed before tree goes out of scope.
    resetMachine();
}

}  // namespace
}  // namespace platform
