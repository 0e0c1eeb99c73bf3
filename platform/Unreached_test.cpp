#include "platform/Unreached.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Machine.h"
#include "tests/support/TempTreeFixture.h"

namespace platform {
namespace {

bool isFolder(const SearchEntry& e) {
    return e.attr == kAttrDirectory && e.name != "." && e.name != "..";
}

bool isMarker(const SearchEntry& e) {
    return e.name == "WIN.COM";
}

// The notes of a search's whole walk decide where the look beyond reach
// goes: nowhere when it left nothing unlisted, below the folders it noted
// otherwise. Without them (no walk, or one that has not ended) it walks the
// whole drive.
TEST(FolderBeyondReach, StartsAtWhatAnEndedSearchLeftUnlisted) {
    testsupport::TempTree tree;
    std::string host = "A", dos = "C:\\A\\", frontierParent, frontierName;
    for (const std::string& name : testsupport::folderChain(5, 84, 'K')) {
        if (frontierName.empty() && dos.size() + name.size() + 1 + 3 > files::kMaxDosPath) {
            frontierParent = dos;
            frontierName = name;
        }
        host += "/" + name;
        dos += name + "\\";
    }
    ASSERT_FALSE(frontierName.empty());
    tree.write(host + "/WIN.COM", "MZ");
    tree.mkdir("B/C");
    resetMachine();
    MachineSetup setup;
    setup.workingDirectory = tree.root();
    setup.drives = {{'C', tree.root()}};
    ASSERT_EQ(openDrives(setup), "");

    EXPECT_EQ(folderBeyondReach('C', isFolder, isMarker), dos) << "no search";
    searchWalkBegins('C');
    noteFolderNotListed('C', "C:\\", "B", false);
    EXPECT_EQ(folderBeyondReach('C', isFolder, isMarker), dos) << "a walk not ended";
    searchWalkEnds('C');
    EXPECT_EQ(folderBeyondReach('C', isFolder, isMarker), "") << "only another branch noted";
    searchWalkBegins('C');
    searchWalkEnds('C');
    EXPECT_EQ(folderBeyondReach('C', isFolder, isMarker), "") << "nothing left unlisted";
    searchWalkBegins('C');
    noteFolderNotListed('C', "C:\\", "B", false);
    noteFolderNotListed('C', frontierParent, frontierName, false);
    searchWalkEnds('C');
    EXPECT_EQ(folderBeyondReach('C', isFolder, isMarker), dos) << "the frontier noted";
    noteFolderNotListed('C', "C:\\", "A", false);  // after the end: no note
    searchWalkBegins('C');
    noteFolderNotListed('C', "C:\\", "A", false);  // a refused folder is walked whole
    searchWalkEnds('C');
    EXPECT_EQ(folderBeyondReach('C', isFolder, isMarker), dos) << "a refused folder noted";
    EXPECT_EQ(folderBeyondReach('D', isFolder, isMarker), "") << "no drive";
    resetMachine();
}

}  // namespace
}  // namespace platform
