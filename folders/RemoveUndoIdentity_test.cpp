// remove followed by undo gives a file back as it was: its long name, its 8.3
// name, its attribute byte, its time stamp and its bytes, on a host directory
// and on FAT12, FAT16 and FAT32 images; what the peer tools (ls, getfattr,
// mdir, mattrib, fsck.fat) show of the folder is the same before and after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "common/State.h"
#include "folders/Remove.h"
#include "folders/Undo.h"
#include "platform/Machine.h"
#include "platform/base/TestSeams.h"
#include "platform/console/Program.h"
#include "platform/files/Files.h"
#include "platform/names/CodePage.h"
#include "shell/CommandLine.h"
#include "tests/support/FolderFixture.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace {

namespace fs = std::filesystem;
using fattest::FatKind;
using fattest::shellOutput;

std::string shq(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The files of the folder, each with its own bytes.
struct FileCase {
    const char* what;
    std::string name;  // the long name, or the host name
    uint8_t attr;
};

const std::string k255 = std::string(251, 'x') + ".wav";

const std::vector<FileCase> kFiles = {
    {"blanks", "The Microsoft Sound.wav", 0x20},
    {"several dots", "chord.old.backup.wav", 0x20},
    {"code page 437 letters", "Sounds of Süñd Ünïcödé.wav", 0x20},
    {"code page 437 letters in the 8.3 name", "Ünïcödé Süñd.wav", 0x20},
    {"letters beyond code page 437", "Melody Звук Ω€ ł.wav", 0x20},
    {"13 characters", "sixteenth.wav", 0x20},
    {"26 characters", "abcdefghijklmnopqrstuv.wav", 0x20},
    {"255 characters", k255, 0x20},
    {"lower-case 8.3 name", "ding.wav", 0x20},
    {"upper-case 8.3 name", "TADA.WAV", 0x20},
    {"mixed-case 8.3 name", "Chimes.Wav", 0x20},
    {"hidden", "Hidden Sound.wav", 0x22},
    {"system", "SYSTEM.WAV", 0x24},
    {"hidden and system, no archive bit", "Quiet Sound.wav", 0x06},
};

// Where the folder lives: a host directory or one of the image kinds.
struct DriveKind {
    const char* name;
    const FatKind* fat;  // nullptr: a host directory
};

const DriveKind kDriveKinds[] = {
    {"Host", nullptr},
    {"FAT12", &fattest::kFatKinds[0]},
    {"FAT16", &fattest::kFatKinds[1]},
    {"FAT32", &fattest::kFatKinds[2]},
};

// mattrib flags for an attribute byte.
std::string mattribFlags(uint8_t attr) {
    std::string flags = attr & 0x20 ? " +a" : " -a";
    flags += attr & 0x01 ? " +r" : " -r";
    flags += attr & 0x02 ? " +h" : " -h";
    flags += attr & 0x04 ? " +s" : " -s";
    return flags;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class RemoveUndoIdentity : public ::testing::TestWithParam<DriveKind> {
  protected:
    void SetUp() override {
        if (!fattest::havePeerTools() || std::system("command -v getfattr >/dev/null") != 0)
            GTEST_SKIP() << "mtools, dosfstools, sfdisk or getfattr missing";
        if (isImage()) {
            image = fattest::makeVolume(scratch.path("disk.img"), *GetParam().fat);
            shellOutput("mmd " + image.mtools() + " ::/WINDOWS ::/WINDOWS/MEDIA");
            putFile("WIN.COM", "MZ", 0x20, "::/WINDOWS/WIN.COM");
        } else {
            drive.write("WINDOWS/WIN.COM", "MZ");
            drive.mkdir("WINDOWS/MEDIA");
        }
        for (size_t i = 0; i < kFiles.size(); ++i)
            putFile(kFiles[i].name, fattest::patternBytes(300 + 40 * i, static_cast<int>(i)),
                    kFiles[i].attr);
        start();
    }
    void TearDown() override { platform::resetMachine(); }

    bool isImage() const { return GetParam().fat != nullptr; }
    std::string media() const { return drive.path("WINDOWS/MEDIA"); }

    // Puts a file into MEDIA with its attribute byte and a fixed time stamp
    // (on a host directory to the nanosecond).
    void putFile(const std::string& name, const std::string& bytes, uint8_t attr,
                 std::string target = {}) {
        if (!isImage()) {
            std::string path = media() + "/" + name;
            fattest::writeHostFile(path, bytes);
            if (attr != 0x20) drive.setAttr("WINDOWS/MEDIA/" + name, attr);
            const struct timespec times[2] = {{0, UTIME_OMIT}, {898797718, 123456789}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            return;
        }
        if (target.empty()) target = "::/WINDOWS/MEDIA/" + name;
        std::string source = scratch.path("source");
        fattest::writeHostFile(source, bytes);
        shellOutput("touch -d '1998-06-25 20:01:58' " + shq(source) +
                    " && LC_ALL=C.UTF-8 mcopy -m " + image.mtools() + " " + shq(source) + " " +
                    shq(target) + " && LC_ALL=C.UTF-8 mattrib " + image.mtools() +
                    mattribFlags(attr) + " " + shq(target));
    }

    void start() {
        testsupport::SessionSetup setup;
        setup.drives = {{'C', isImage() ? image.file : drive.root()}};
        setup.workDir = work.root();
        ASSERT_EQ(testsupport::startSession(setup), "");
        testsupport::enterShell();
    }

    // Runs one command line's handler; the program's end is caught.
    std::vector<std::string> run(const std::string& line, void (*handler)(),
                                 std::optional<int>* exitCode = nullptr) {
        folders::testing::Outcome outcome = folders::testing::runCommandLine(line, handler);
        if (exitCode != nullptr && outcome.exitCode) *exitCode = outcome.exitCode;
        return outcome.lines();
    }

    // The 8.3 name the drive gives the file named name, in lower case as a
    // user types it.
    std::string aliasOf(const std::string& name) {
        std::string found;
        bool more = platform::files::findFirst("C:\\WINDOWS\\MEDIA\\*.*", platform::kAttrAnyEntry);
        std::vector<std::string> shortNames;
        for (; more; more = platform::files::findNext())
            shortNames.push_back(platform::files::foundEntry().name);
        for (const std::string& shortName : shortNames) {
            platform::FileIdentity id;
            if (!platform::files::readFileIdentity("C:\\WINDOWS\\MEDIA\\" + shortName, id))
                continue;
            std::string upper = name;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (id.longName == name || (id.longName.empty() && id.shortName == upper))
                found = shortName;
        }
        std::transform(found.begin(), found.end(), found.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return found;
    }

    // What the peer tools show of the folder, lines sorted.
    std::vector<std::string> folderView() {
        if (isImage()) {
            std::string mdir = shellOutput("LC_ALL=C.UTF-8 mdir -a " + image.mtools() +
                                           " ::/WINDOWS/MEDIA | grep -v 'bytes free'");
            std::string attribs =
                shellOutput("LC_ALL=C.UTF-8 mattrib " + image.mtools() + " '::/WINDOWS/MEDIA/*'");
            return sortedLines(mdir + attribs);
        }
        std::string ls = shellOutput("ls -l --time-style=+%s.%N " + shq(media()) + " | tail -n +2");
        std::string xattrs = shellOutput("cd " + shq(media()) +
                                         " && getfattr -d --absolute-names * 2>/dev/null; true");
        return sortedLines(ls + xattrs);
    }

    void expectCleanImage(const std::string& context) {
        if (!isImage()) return;
        // A session that has written keeps the volume marked as in use.
        fattest::FsckReport report = fattest::fsck(image, scratch.root());
        EXPECT_TRUE(report.clean() || report.cleanButMarked()) << context << "\n" << report.output;
    }

    testsupport::TempTree drive;
    testsupport::TempTree work;
    testsupport::TempTree scratch;
    fattest::VolumeAt image;
};

TEST_P(RemoveUndoIdentity, UndoGivesBackNamesAttributesTimeAndBytes) {
    const std::vector<std::string> before = folderView();
    for (const FileCase& file : kFiles) {
        std::string alias = aliasOf(file.name);
        ASSERT_FALSE(alias.empty()) << file.what;
        platform::SearchEntry was;
        ASSERT_TRUE(
            platform::files::findFirst("C:\\WINDOWS\\MEDIA\\" + alias, platform::kAttrAnyEntry));
        was = platform::files::foundEntry();

        std::vector<std::string> removed =
            run("remove/" + alias + "/media", folders::removeFromFolder);
        // The screen shows the typed code page 437 name in UTF-8.
        const std::string shown = platform::names::toUtf8(alias);
        ASSERT_EQ(removed, std::vector<std::string>{" Removed " + shown + " completly (" +
                                                    std::to_string(was.size) + "bytes)"})
            << file.what;
        EXPECT_NE(folderView(), before) << file.what;
        // The kept copy keeps the folder file's time stamp.
        ASSERT_TRUE(platform::files::findFirst(alias, platform::kAttrAnyEntry)) << file.what;
        EXPECT_EQ(platform::files::foundEntry().time, was.time) << file.what;
        if (!isImage()) {
            struct stat st {};
            ASSERT_EQ(::stat((work.root() + "/" + shown).c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << file.what;
        }

        EXPECT_EQ(run("undo/22", folders::undoAction),
                  std::vector<std::string>{" Remove " + shown + " taken back"})
            << file.what;
        EXPECT_EQ(folderView(), before) << file.what;
        EXPECT_FALSE(fs::exists(work.root() + "/" + shown)) << file.what;
        expectCleanImage(file.what);
        if (HasFailure()) return;
    }
}

TEST_P(RemoveUndoIdentity, AReadOnlyFileIsNotRemoved) {
    platform::resetMachine();
    putFile("Locked Sound.wav", "locked", 0x21);
    start();
    const std::vector<std::string> before = folderView();
    std::string alias = aliasOf("Locked Sound.wav");
    EXPECT_EQ(run("remove/" + alias + "/media", folders::removeFromFolder),
              std::vector<std::string>{" Can't remove file"});
    EXPECT_EQ(folderView(), before);
    EXPECT_FALSE(fs::exists(work.root() + "/" + alias));
    EXPECT_EQ(state::gActionLog.slots[22].action, state::kNoRecord);
}

// Files put into the folder between the remove and the undo are never
// replaced. Each newcomer is a name as it goes into the folder and its 8.3
// name there; the removed file comes back under its long name (with another
// 8.3 name when its own is taken), under its 8.3 name alone, or not at all.
struct Newcomer {
    std::string name;        // long or 8.3 name it is copied in under
    std::string shortName;   // the 8.3 name it has in the folder then
    std::string shortAfter;  // and after the undo ("": the same)
    const std::string& finally() const { return shortAfter.empty() ? shortName : shortAfter; }
};
struct TakenCase {
    const char* what;
    bool onHost, onImage;
    std::vector<Newcomer> newcomers;
    // The undo's line, and the 8.3 name and long name the file comes back
    // under ("" for a refused undo).
    std::string line, shortName, longName;
};

const TakenCase kTakenCases[] = {
    {"the 8.3 name",
     true,
     true,
     {{"THEMIC~1.WAV", "THEMIC~1.WAV", ""}},
     " Remove themic~1.wav taken back",
     "THEMIC~2.WAV",
     "The Microsoft Sound.wav"},
    {"the long name, under another 8.3 name",
     false,
     true,
     {{"The Microsoft Sound.wav", "THEMIC~2.WAV", ""}},
     " Remove themic~1.wav taken back",
     "THEMIC~1.WAV",
     ""},
    // On a host directory the 8.3 names follow the host names: the
    // newcomer took the old 8.3 name when the file went, and gives it back.
    {"the 8.3 name, by its long name",
     true,
     false,
     {{"The Microsoft Sounds.wav", "THEMIC~1.WAV", "THEMIC~2.WAV"}},
     " Remove themic~1.wav taken back",
     "THEMIC~1.WAV",
     "The Microsoft Sound.wav"},
    {"the 8.3 name, by its long name",
     false,
     true,
     {{"The Microsoft Sounds.wav", "THEMIC~1.WAV", ""}},
     " Remove themic~1.wav taken back",
     "THEMIC~2.WAV",
     "The Microsoft Sound.wav"},
    // A newcomer with the long name on a host directory holds the old 8.3
    // name as well.
    {"both names",
     true,
     true,
     {{"THE MICROSOFT SOUND.WAV", "THEMIC~1.WAV", ""}},
     " Can't rewrite themic~1.wav",
     "",
     ""},
};

TEST_P(RemoveUndoIdentity, FilesThatTookANameMeanwhileAreNeverReplaced) {
    const std::string removed = "The Microsoft Sound.wav";
    for (const TakenCase& c : kTakenCases) {
        if (!(isImage() ? c.onImage : c.onHost)) continue;
        // Each case starts from the same folder and an empty working directory.
        platform::resetMachine();
        fs::remove_all(drive.path("WINDOWS"));
        for (const auto& entry : fs::directory_iterator(work.root())) fs::remove_all(entry.path());
        SetUp();
        ASSERT_EQ(aliasOf(removed), "themic~1.wav");
        const uint8_t attr = 0x22;
        platform::resetMachine();  // the peer tools change the image only while it is closed
        if (isImage()) {
            shellOutput("mattrib " + image.mtools() + " +h '::/WINDOWS/MEDIA/THEMIC~1.WAV'");
        } else {
            drive.setAttr("WINDOWS/MEDIA/" + removed, attr);
        }
        std::string bytes = fattest::readHostFile(drive.path("WINDOWS/MEDIA/" + removed));
        if (isImage()) bytes = fattest::mtype(image, "::/WINDOWS/MEDIA/THEMIC~1.WAV");
        start();
        run("remove/themic~1.wav/media", folders::removeFromFolder);
        state::ActionLog log = state::gActionLog;
        platform::resetMachine();
        for (const Newcomer& n : c.newcomers) {
            if (!isImage()) {
                putFile(n.name, "newcomer", 0x20);
            } else if (n.shortName == "THEMIC~2.WAV") {
                // A stand-in holds THEMIC~1.WAV while mtools names the newcomer.
                putFile("", "stand-in", 0x20, "::/WINDOWS/MEDIA/THEMIC~1.WAV");
                putFile(n.name, "newcomer", 0x20);
                shellOutput("mdel " + image.mtools() + " ::/WINDOWS/MEDIA/THEMIC~1.WAV");
            } else {
                putFile(n.name, "newcomer", 0x20);
            }
        }
        start();
        state::gActionLog = log;  // the log lives in memory: kept across the restart
        for (const Newcomer& n : c.newcomers)
            ASSERT_EQ(lower(n.shortName), aliasOf(n.name)) << c.what;
        std::vector<std::string> said{c.line};
        if (c.shortName.empty())
            said.push_back(
                " Another file in the folder holds its name: move that one, then undo again");
        EXPECT_EQ(run("undo/22", folders::undoAction), said) << c.what;
        for (const Newcomer& n : c.newcomers) {
            platform::files::ByteFile f;
            char head[16] = {};
            platform::files::openBytesRead(f, "C:\\WINDOWS\\MEDIA\\" + n.finally());
            size_t got = platform::files::readBlock(f, head, sizeof head);
            platform::files::closeBytes(f);
            EXPECT_EQ(std::string(head, got), "newcomer") << c.what << ": " << n.finally();
        }
        bool keptStays = c.shortName.empty();
        EXPECT_EQ(fs::exists(work.root() + "/themic~1.wav"), keptStays) << c.what;
        if (!keptStays) {
            platform::FileIdentity back;
            ASSERT_TRUE(
                platform::files::readFileIdentity("C:\\WINDOWS\\MEDIA\\" + c.shortName, back))
                << c.what;
            EXPECT_EQ(back.longName, c.longName) << c.what;
            EXPECT_EQ(back.attr, attr) << c.what;
            if (isImage()) {
                std::string listing =
                    shellOutput("LC_ALL=C.UTF-8 mdir -a " + image.mtools() + " ::/WINDOWS/MEDIA");
                std::string line = c.shortName.substr(0, 8) + " WAV";
                EXPECT_NE(listing.find(line), std::string::npos) << c.what << "\n" << listing;
                EXPECT_EQ(fattest::mtype(image, "::/WINDOWS/MEDIA/" + c.shortName), bytes)
                    << c.what;
            }
        }
        expectCleanImage(c.what);
    }
}

// Every image write of an undo, and every file step of it, failing in turn:
// fsck.fat finds at most lost clusters, never a part of a long name; the
// kept copy stays for another try, and a file that took the 8.3 name
// meanwhile (the file then comes back under another one) is never touched.
TEST_P(RemoveUndoIdentity, AFailureAtAnyStepOfTheUndoLeavesNoHalfLongName) {
    namespace seams = platform::seams;
    using seams::FileStep;
    const struct {
        std::string name;
        std::string newcomer;  // an 8.3 name taken before the undo, or ""
    } cases[] = {
        {k255, ""},
        {"abcdefghijklmnopqrstuv.wav", ""},
        {"The Microsoft Sound.wav", "THEMIC~1.WAV"},
    };
    for (const auto& c : cases) {
        start();
        std::string alias = aliasOf(c.name);
        run("remove/" + alias + "/media", folders::removeFromFolder);
        state::ActionLog log = state::gActionLog;
        platform::resetMachine();
        if (!c.newcomer.empty()) putFile(c.newcomer, "newcomer", 0x20);
        const std::string imageBytes = isImage() ? fattest::readHostFile(image.file) : "";
        const std::string keptPath = work.root() + "/" + alias;
        const std::string keptBytes = fattest::readHostFile(keptPath);
        auto again = [&] {
            platform::resetMachine();
            if (isImage()) {
                fattest::restoreHostFile(image.file, imageBytes);
            } else {
                fs::remove(drive.path("WINDOWS/MEDIA/" + c.name));  // what a failed try left
            }
            fattest::writeHostFile(keptPath, keptBytes);
            start();
            state::gActionLog = log;
        };
        const std::vector<std::string> takenBack{" Remove " + alias + " taken back"};
        // A failure the undo never sees (the FAT32 free count written last)
        // leaves it done: the file whole in the folder, no kept copy.
        auto expectSound = [&](const std::vector<std::string>& undone, const std::string& context) {
            platform::resetMachine();
            if (isImage()) {
                fattest::FsckReport report = fattest::fsck(image, scratch.root());
                EXPECT_TRUE(report.atMostLostClusters()) << context << "\n" << report.output;
            }
            if (undone == takenBack) {
                EXPECT_FALSE(fs::exists(keptPath)) << context;
                std::string back = isImage() ? fattest::mtype(image, "::/WINDOWS/MEDIA/" + c.name)
                                             : drive.read("WINDOWS/MEDIA/" + c.name);
                EXPECT_EQ(back, keptBytes) << context;
            } else {
                EXPECT_EQ(fattest::readHostFile(keptPath), keptBytes) << context;
            }
            if (!c.newcomer.empty()) {
                std::string held = isImage()
                                       ? fattest::mtype(image, "::/WINDOWS/MEDIA/" + c.newcomer)
                                       : drive.read("WINDOWS/MEDIA/" + c.newcomer);
                EXPECT_EQ(held, "newcomer") << context;
            }
        };
        std::string context = std::to_string(c.name.size()) + " characters";
        if (isImage()) {
            again();
            seams::clearFaults();
            run("undo/22", folders::undoAction);
            int writes = seams::stepsDone(FileStep::diskWrite);
            ASSERT_GT(writes, 0);
            for (int nth = 1; nth <= writes; ++nth) {
                for (bool sticky : {true, false}) {
                    again();
                    testsupport::armFault({FileStep::diskWrite, nth, EIO, sticky});
                    std::vector<std::string> undone = run("undo/22", folders::undoAction);
                    expectSound(undone, context + ", image write " + std::to_string(nth) + " of " +
                                            std::to_string(writes) +
                                            (sticky ? " and all after" : " alone"));
                    if (HasFailure()) return;
                }
            }
        }
        // The file steps; the disk's own writes failed above.
        for (int kind = 0; kind < static_cast<int>(FileStep::diskWrite); ++kind) {
            auto step = static_cast<FileStep>(kind);
            again();
            seams::clearFaults();
            run("undo/22", folders::undoAction);
            int steps = seams::stepsDone(step);
            for (int nth = 1; nth <= steps; ++nth) {
                again();
                seams::failStep(step, nth, EIO);
                std::optional<int> exitCode;
                std::vector<std::string> undone = run("undo/22", folders::undoAction, &exitCode);
                std::string where = context + ", file step kind " + std::to_string(kind) +
                                    " number " + std::to_string(nth);
                EXPECT_TRUE(exitCode.has_value()) << where;
                expectSound(undone, where);
                if (HasFailure()) return;
            }
        }
        again();
        EXPECT_EQ(run("undo/22", folders::undoAction), takenBack);
    }
}

// fsck.fat's report holds at most lost clusters, and perhaps a part of the
// long name name without its file: the one thing two directory writes can
// leave, when the name's entries lie in clusters apart on disk.
bool atMostLostClustersAndAPartOf(const fattest::FsckReport& report, const std::string& name) {
    if (report.atMostLostClusters()) return true;
    const std::string orphan = "Orphaned long file name part \"";
    std::string rest;
    std::istringstream lines(report.output);
    bool partOfName = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(orphan, 0) == 0 && line.size() > orphan.size() + 1) {
            std::string part = line.substr(orphan.size(), line.size() - orphan.size() - 1);
            partOfName = name.find(part) != std::string::npos;
            if (!partOfName) return false;
            std::getline(lines, line);  // "  Auto-deleting."
            continue;
        }
        rest += line + "\n";
    }
    fattest::FsckReport others{1, rest};
    return partOfName && others.atMostLostClusters();
}

// Every image write of a remove, and every file step of it, failing in
// turn (alone, as one failed call, and with every write after it): the file
// is whole in the folder, or whole in its kept copy with a log entry that
// undo takes back once the disk works again; fsck.fat finds at most lost
// clusters (and a long name's part that lies apart on disk). A write that
// fails after the entry went is the case to catch: the kept copy is then the
// only one.
TEST_P(RemoveUndoIdentity, AFailureAtAnyStepOfTheRemoveLeavesTheFileWhereUndoFindsIt) {
    namespace seams = platform::seams;
    using seams::FileStep;
    for (const std::string& name :
         {std::string("The Microsoft Sound.wav"), k255, std::string("TADA.WAV")}) {
        platform::resetMachine();
        const std::string imageBytes = isImage() ? fattest::readHostFile(image.file) : "";
        start();
        const std::string alias = aliasOf(name);
        ASSERT_FALSE(alias.empty()) << name;
        platform::resetMachine();
        const std::string bytes = isImage() ? fattest::mtype(image, "::/WINDOWS/MEDIA/" + name)
                                            : drive.read("WINDOWS/MEDIA/" + name);
        const std::string keptPath = work.root() + "/" + alias;
        auto again = [&] {
            platform::resetMachine();
            if (isImage()) {
                fattest::restoreHostFile(image.file, imageBytes);
            } else if (!fs::exists(drive.path("WINDOWS/MEDIA/" + name))) {
                drive.write("WINDOWS/MEDIA/" + name, bytes);
            }
            fs::remove(keptPath);
            start();
        };
        const std::string context0 = std::to_string(name.size()) + " characters";
        auto expectKept = [&](const std::string& context) {
            seams::clearFaults();
            std::string folderFile = "C:\\WINDOWS\\MEDIA\\" + alias;
            if (!platform::files::fileExists(folderFile)) {
                ASSERT_TRUE(fs::exists(keptPath)) << context << ": the file is nowhere";
                EXPECT_EQ(fattest::readHostFile(keptPath), bytes) << context;
                ASSERT_EQ(state::gActionLog.slots[22].action, "Remove: media/") << context;
                EXPECT_EQ(run("undo/22", folders::undoAction),
                          std::vector<std::string>{" Remove " + alias + " taken back"})
                    << context;
            } else if (fs::exists(keptPath)) {
                EXPECT_EQ(fattest::readHostFile(keptPath), bytes) << context;
            }
            platform::resetMachine();
            std::string back = isImage() ? fattest::mtype(image, "::/WINDOWS/MEDIA/" + name)
                                         : drive.read("WINDOWS/MEDIA/" + name);
            EXPECT_EQ(back, bytes) << context;
            if (isImage()) {
                fattest::FsckReport report = fattest::fsck(image, scratch.root());
                EXPECT_TRUE(atMostLostClustersAndAPartOf(report, name)) << context << "\n"
                                                                        << report.output;
            }
        };
        const std::string line = "remove/" + alias + "/media";
        if (isImage()) {
            again();
            seams::clearFaults();
            run(line, folders::removeFromFolder);
            int writes = seams::stepsDone(FileStep::diskWrite);
            ASSERT_GT(writes, 0);
            for (int nth = 1; nth <= writes; ++nth) {
                for (bool sticky : {false, true}) {
                    again();
                    testsupport::armFault({FileStep::diskWrite, nth, EIO, sticky});
                    run(line, folders::removeFromFolder);
                    expectKept(context0 + ", image write " + std::to_string(nth) + " of " +
                               std::to_string(writes) + (sticky ? " and all after" : " alone"));
                    if (HasFailure()) return;
                }
            }
        }
        for (int kind = 0; kind < static_cast<int>(FileStep::diskWrite); ++kind) {
            auto step = static_cast<FileStep>(kind);
            again();
            seams::clearFaults();
            run(line, folders::removeFromFolder);
            int steps = seams::stepsDone(step);
            for (int nth = 1; nth <= steps; ++nth) {
                again();
                seams::failStep(step, nth, EIO);
                run(line, folders::removeFromFolder);
                expectKept(context0 + ", file step kind " + std::to_string(kind) + " number " +
                           std::to_string(nth));
                if (HasFailure()) return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, RemoveUndoIdentity, ::testing::ValuesIn(kDriveKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
