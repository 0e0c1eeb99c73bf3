// remove and undo on a host folder whose names a DOS name cannot tell apart
// by itself: the file removed is the one the command reports, and undo
// gives a file back under its own host name when that renames no other
// file, or leaves it in the kept copy. Every byte stays somewhere a user can
// find it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/ShellFixture.h"

namespace {

using testsupport::contains;
using testsupport::reply;
using testsupport::SessionResult;

class RemoveUndoTwins : public testsupport::InstalledSystem {
  protected:
    void SetUp() override { drive.mkdir("WINDOWS/MEDIA"); }

    // Each file of a folder with its bytes.
    static std::map<std::string, std::string> filesIn(const testsupport::TempTree& tree,
                                                      const std::string& rel) {
        std::map<std::string, std::string> files;
        for (const std::string& name : tree.list(rel)) {
            files[name] = tree.read(rel.empty() ? name : rel + "/" + name);
        }
        return files;
    }

    std::map<std::string, std::string> media() const { return filesIn(drive, "WINDOWS/MEDIA"); }

    // The working folder's files but the program's own.
    std::map<std::string, std::string> kept() const {
        std::map<std::string, std::string> files = filesIn(work, "");
        for (const char* own : {"torvenil.os", "torvenil.log", "torvenil.his", "torvenil.dsk"})
            files.erase(own);
        return files;
    }
};

TEST_F(RemoveUndoTwins, RemoveMovesTheCaseTwinItReports) {
    drive.write("WINDOWS/MEDIA/ABC.WAV", "ABCDE");
    drive.write("WINDOWS/MEDIA/abc.wav", "abcdefghi");
    SessionResult r = type(
        {"dir/media", "analyze/media/abc.wav", "remove/abc.wav/media", "dir/media", "undo/22"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(reply(r, "dir/media"),
              (std::vector<std::string>{" ABC.WAV   Media/ABC 5bytes  (WAV: Damaged)",
                                        " ABC~1.WAV   Media/ABC~1 9bytes  (WAV: Damaged)",
                                        " Size 14bytes"}))
        << r.output;
    EXPECT_TRUE(contains(reply(r, "analyze/media/abc.wav"), " Analyze: abc.wav 5bytes"))
        << r.output;
    EXPECT_EQ(reply(r, "remove/abc.wav/media"),
              std::vector<std::string>{" Removed abc.wav completly (5bytes)"})
        << r.output;
    // The twin left takes the 8.3 name at the next reading.
    EXPECT_EQ(
        reply(r, "dir/media", 2),
        (std::vector<std::string>{" ABC.WAV   Media/ABC 9bytes  (WAV: Damaged)", " Size 9bytes"}))
        << r.output;
    // Giving ABC.WAV back would take that name from the twin: the file stays
    // in the kept copy.
    EXPECT_TRUE(contains(reply(r, "undo/22"), " Can't rewrite abc.wav")) << r.output;
    EXPECT_EQ(media(), (std::map<std::string, std::string>{{"abc.wav", "abcdefghi"}}));
    EXPECT_EQ(kept(), (std::map<std::string, std::string>{{"abc.wav", "ABCDE"}}));
}

// A twin removed by its alias, and a file whose host name is no UTF-8 text,
// come back under their own host names: the folder is as it was, byte for
// byte and name for name.
TEST_F(RemoveUndoTwins, UndoGivesFilesBackUnderTheirOwnHostNames) {
    const std::map<std::string, std::string> before = {
        {"ABC.WAV", "ABCDE"}, {"abc.wav", "abcdefghi"}, {"ab\xe9.wav", "xyz1234"}};
    for (const auto& [name, bytes] : before) drive.write("WINDOWS/MEDIA/" + name, bytes);
    SessionResult r = type({"dir/media", "remove/abc~1.wav/media", "remove/ab_~1.wav/media", "log",
                            "undo/22", "undo/21", "dir/media"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> listing = {" ABC.WAV   Media/ABC 5bytes  (WAV: Damaged)",
                                              " ABC~1.WAV   Media/ABC~1 9bytes  (WAV: Damaged)",
                                              " AB_~1.WAV   Media/AB_~1 7bytes  (WAV: Damaged)",
                                              " Size 21bytes"};
    EXPECT_EQ(reply(r, "dir/media"), listing) << r.output;
    EXPECT_EQ(reply(r, "remove/abc~1.wav/media"),
              std::vector<std::string>{" Removed abc~1.wav completly (9bytes)"})
        << r.output;
    EXPECT_EQ(reply(r, "remove/ab_~1.wav/media"),
              std::vector<std::string>{" Removed ab_~1.wav completly (7bytes)"})
        << r.output;
    EXPECT_EQ(reply(r, "undo/22"), std::vector<std::string>{" Remove ab_~1.wav taken back"})
        << r.output;
    EXPECT_EQ(reply(r, "undo/21"), std::vector<std::string>{" Remove abc~1.wav taken back"})
        << r.output;
    EXPECT_EQ(reply(r, "dir/media", 2), listing) << r.output;
    EXPECT_EQ(media(), before);
    EXPECT_TRUE(kept().empty());
}

// A file whose host name is no UTF-8 text, and whose 8.3 name a new file
// took meanwhile, comes back under its host name with the next alias.
TEST_F(RemoveUndoTwins, AHostNameThatIsNoTextComesBackBesideANewcomer) {
    drive.write("WINDOWS/MEDIA/ab\xe9.wav", "xyz1234");
    drive.write("SOUNDS/new.wav", "new");
    SessionResult r = type({"remove/ab_~1.wav/media", "add/c:\\sounds\\new.wav/ab_~1.wav/media",
                            "log", "undo/21", "dir/media"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(reply(r, "undo/21"), std::vector<std::string>{" Remove ab_~1.wav taken back"})
        << r.output;
    EXPECT_EQ(reply(r, "dir/media"),
              (std::vector<std::string>{" AB_~1.WAV   Media/AB_~1 3bytes  (WAV: Damaged)",
                                        " AB_~2.WAV   Media/AB_~2 7bytes  (WAV: Damaged)",
                                        " Size 10bytes"}))
        << r.output;
    EXPECT_EQ(media(), (std::map<std::string, std::string>{{"ab\xe9.wav", "xyz1234"},
                                                           {"ab_~1.wav", "new"}}));
    EXPECT_TRUE(kept().empty());
}

}  // namespace
