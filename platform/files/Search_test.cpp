/*
 * Builds small trees of host files, looks them up through DOS paths and compares the names,
 * attributes, sizes, times and error codes that come back. Lookups by search() give the matching
 * names as a list, while findFirst and findNext leave their latest match in the one record that
 * foundEntry() returns. That record is shared, so values needed later are copied before the next
 * search. File errors wait until takeIoResult() collects them, so an expected one is taken before
 * the next file call.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/Attributes.h"
#include "tests/support/FileFixture.h"

namespace platform::testing {
namespace {

using Names = std::vector<std::string>;

class Search : public FileFixture {};

TEST_F(Search, RootHasNoDotEntriesAndNamesAreSortedEightThreeNames) {
    tree.write("zeta.txt", "z");
    tree.write("Alpha.TXT", "a");
    tree.write("Temporary Internet Files/x.tmp", "x");
    tree.write("The Microsoft Sound.wav", "w");
    tree.mkdir("sub");
    // WORK comes with the fixture, not from this test. A long name loses its blanks, keeps six
    // characters and gains ~1, so "The Microsoft Sound.wav" becomes THEMIC~1.WAV.
    EXPECT_EQ(search("C:\\*.*"),
              (Names{"ALPHA.TXT", "SUB", "TEMPOR~1", "THEMIC~1.WAV", "WORK", "ZETA.TXT"}));
    EXPECT_EQ(search("C:\\TEMPOR~1\\*.*"), (Names{".", "..", "X.TMP"}));
    EXPECT_EQ(search("C:\\sub\\*.*"), (Names{".", ".."}));
}

TEST_F(Search, WildcardsApplyToTheElevenCharacterForm) {
    for (const char* name : {"a.txt", "b.txt", "readme", "ab.wav", "abc.tx"}) tree.write(name, "x");
    EXPECT_EQ(search("C:\\*.TXT"), (Names{"A.TXT", "B.TXT"}));
    EXPECT_EQ(search("C:\\*"), (Names{"README", "WORK"}));  // no extension only
    // Names are compared as eight base and three extension characters, padded with blanks. The '?'
    // covers the first position only and the other seven must be blank, so AB.WAV and ABC.TX drop
    // out.
    EXPECT_EQ(search("C:\\?.*"), (Names{"A.TXT", "B.TXT"}));
    EXPECT_EQ(search("C:\\AB?.*"), (Names{"AB.WAV", "ABC.TX"}));  // '?' matches the padding
    EXPECT_EQ(search("C:\\*.TX?"), (Names{"A.TXT", "ABC.TX", "B.TXT"}));
}

TEST_F(Search, NamedSearchesFindTheirEntryWhateverItsFirstCharacter) {
    for (const char* name : {"d/alpha.txt", "d/beta.txt", "d/.profile", "d/x"})
        tree.write(name, "x");
    // A last part without wildcards may be an alias or a host name. PROFILE finds nothing because
    // the host name starts with a dot and the alias is PROFIL~1.
    const struct {
        const char* pattern;
        Names found;
    } cases[] = {
        {"C:\\D\\alpha.TXT", {"ALPHA.TXT"}},
        {"C:\\D\\.", {"D"}},                // the directory itself, by its name in its parent
        {"C:\\D\\..", {}},                  // the root, which has no entry naming it
        {"C:\\D\\.profile", {"PROFIL~1"}},  // by its host name
        {"C:\\D\\profil~1", {"PROFIL~1"}},
        {"C:\\D\\PROFILE", {}},
        {"C:\\D\\?ETA.TXT", {"BETA.TXT"}},
        {"C:\\D\\*A.TXT", {"ALPHA.TXT", "BETA.TXT"}},  // '*' fills the base: "A" is ignored
        {"C:\\D\\X", {"X"}},
        {"C:\\D\\Y", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(search(c.pattern), c.found) << c.pattern;
}

TEST_F(Search, MaskAdmitsOrdinaryFilesAndOnlyTheAskedSpecialEntries) {
    const struct {
        const char* name;
        uint8_t attr;
    } entries[] = {{"PLAIN", 0x20},  {"RDONLY", 0x21}, {"BARE", 0x00},
                   {"HIDDEN", 0x22}, {"SYSTEM", 0x24}, {"HIDSYS", 0x26}};
    for (const auto& e : entries) {
        tree.write(std::string("M/") + e.name, "x");
        tree.setAttr(std::string("M/") + e.name, e.attr);
    }
    tree.mkdir("M/DIR");
    tree.mkdir("M/HIDDIR");
    tree.setAttr("M/HIDDIR", 0x12);
    // The hidden (0x02), system (0x04) and directory (0x10) bits of an entry must all be in the
    // mask; read-only and archive bits change nothing. HIDSYS therefore stays out under 0x02 and
    // under 0x04 but appears under 0x06, and HIDDIR needs 0x12.
    const struct {
        uint8_t mask;
        Names found;
    } cases[] = {
        {0x00, {"BARE", "PLAIN", "RDONLY"}},
        {0x20, {"BARE", "PLAIN", "RDONLY"}},
        {0x01, {"BARE", "PLAIN", "RDONLY"}},
        {0x02, {"BARE", "HIDDEN", "PLAIN", "RDONLY"}},
        {0x04, {"BARE", "PLAIN", "RDONLY", "SYSTEM"}},
        {0x06, {"BARE", "HIDDEN", "HIDSYS", "PLAIN", "RDONLY", "SYSTEM"}},
        {0x10, {".", "..", "BARE", "DIR", "PLAIN", "RDONLY"}},
        {0x12, {".", "..", "BARE", "DIR", "HIDDEN", "HIDDIR", "PLAIN", "RDONLY"}},
        {0x3F,
         {".", "..", "BARE", "DIR", "HIDDEN", "HIDDIR", "HIDSYS", "PLAIN", "RDONLY", "SYSTEM"}},
        {0x08, {}},  // the label bit alone asks for the volume label; a host drive has none
    };
    for (const auto& c : cases) EXPECT_EQ(search("C:\\M\\*.*", c.mask), c.found) << int(c.mask);
}

// A search by name asks the host only about the entries its name picks:
// their attribute bytes still decide, and what it finds is what the whole
// listing gives for those names.
TEST_F(Search, NamedSearchesApplyTheMaskToTheEntriesTheirNamePicks) {
    for (const char* name : {"N/HIDDEN.TXT", "N/HIDE.TXT", "N/Hidden Long Name.txt", "N/PLAIN"}) {
        tree.write(name, "x");
    }
    tree.setAttr("N/HIDDEN.TXT", 0x22);
    tree.setAttr("N/Hidden Long Name.txt", 0x23);
    tree.mkdir("N/HIDDIR");
    tree.setAttr("N/HIDDIR", 0x12);
    // Naming an entry exactly does not get past the mask: HIDDIR carries 0x12, so under 0x02 it is
    // not found, as the directory bit is not asked for.
    const struct {
        const char* pattern;
        uint8_t mask;
        Names found;
    } cases[] = {
        {"C:\\N\\HIDDEN.TXT", 0x00, {}},
        {"C:\\N\\HIDDEN.TXT", 0x02, {"HIDDEN.TXT"}},
        {"C:\\N\\HID*.*", 0x00, {"HIDE.TXT"}},
        {"C:\\N\\HID*.*", 0x02, {"HIDDEN.TXT", "HIDDEN~1.TXT", "HIDE.TXT"}},
        {"C:\\N\\HID*.*", 0x12, {"HIDDEN.TXT", "HIDDEN~1.TXT", "HIDDIR", "HIDE.TXT"}},
        {"C:\\N\\hidden long name.TXT", 0x00, {}},
        {"C:\\N\\hidden long name.TXT", 0x02, {"HIDDEN~1.TXT"}},
        {"C:\\N\\HIDDIR", 0x02, {}},
        {"C:\\N\\HIDDIR", 0x12, {"HIDDIR"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(search(c.pattern, c.mask), c.found) << c.pattern << " " << int(c.mask);
    }
    // The entry found carries what the whole listing gives it.
    ASSERT_TRUE(findFirst("C:\\N\\hidden long name.txt", 0x02));
    // Copied now, because the next findFirst puts its own match into the same record.
    uint8_t attr = foundEntry().attr;
    uint32_t time = foundEntry().time;
    ASSERT_TRUE(findFirst("C:\\N\\*.*", 0x02));
    while (foundEntry().name != "HIDDEN~1.TXT") ASSERT_TRUE(findNext());
    EXPECT_EQ(foundEntry().attr, attr);
    EXPECT_EQ(foundEntry().time, time);
    EXPECT_EQ(attr, 0x23);
}

TEST_F(Search, EntriesAreFoundByAliasOrHostNameInAnyCase) {
    tree.write("Temporary Internet Files/Content/page.htm", "<p>");
    EXPECT_TRUE(fileExists("C:\\TEMPOR~1"));
    EXPECT_TRUE(fileExists("c:\\tempor~1\\content\\PAGE.HTM"));
    EXPECT_TRUE(fileExists("C:\\temporary internet files"));
    EXPECT_EQ(foundEntry().name, "TEMPOR~1");
    EXPECT_EQ(foundEntry().attr, 0x10);
    EXPECT_TRUE(fileExists("C:\\Temporary Internet Files\\content\\page.htm"));
    EXPECT_FALSE(fileExists("C:\\TEMPOR~2"));
    EXPECT_FALSE(fileExists("C:\\TEMPORAR"));
    // The folder searched by name with a doubled separator before it.
    EXPECT_TRUE(fileExists("C:\\\\TEMPOR~1\\\\CONTENT"));
}

TEST_F(Search, AFailedSearchLeavesTheRecordAsItWas) {
    tree.write("a.txt", "12345");
    ASSERT_TRUE(findFirst("C:\\A.TXT", kAttrAnyEntry));
    SearchEntry before = foundEntry();
    EXPECT_FALSE(findNext());
    EXPECT_FALSE(findFirst("C:\\NONE.TXT", kAttrAnyEntry));
    EXPECT_FALSE(findFirst("C:\\MISSING\\*.*", kAttrAnyEntry));
    EXPECT_FALSE(findFirst("Q:\\*.*", kAttrAnyEntry));  // drive not mapped
    EXPECT_FALSE(findFirst("C:\\", kAttrAnyEntry));     // no name part
    EXPECT_FALSE(findNext());
    EXPECT_EQ(foundEntry().name, before.name);
    EXPECT_EQ(foundEntry().size, 5);
    EXPECT_EQ(foundEntry().attr, before.attr);
}

TEST_F(Search, DeletingDuringAListingDisturbsNothing) {
    for (const char* name : {"A.TMP", "B.TMP", "C.TMP", "D.TMP"})
        tree.write(std::string("T/") + name, "x");
    Names seen;
    // Each pass removes the entry just found, and the search must still reach the next one. POSIX
    // does not settle whether readdir returns names removed after opendir.
    for (bool more = findFirst("C:\\T\\*.*", 0x20); more; more = findNext()) {
        seen.push_back(foundEntry().name);
        eraseFile("C:\\T\\" + foundEntry().name);
        EXPECT_EQ(takeIoResult(), 0);
    }
    EXPECT_EQ(seen, (Names{"A.TMP", "B.TMP", "C.TMP", "D.TMP"}));
    EXPECT_TRUE(tree.list("T").empty());
}

TEST_F(Search, SymbolicLinksSpecialFilesAndEscapesAreInvisible) {
    testsupport::TempTree outside;
    outside.write("SECRET/WIN.COM", "x");
    outside.write("PASSWD", "root");
    tree.write("WIN/REAL.TXT", "r");
    ASSERT_EQ(symlink(outside.path("SECRET").c_str(), tree.path("WIN/LINKDIR").c_str()), 0);
    ASSERT_EQ(symlink(outside.path("PASSWD").c_str(), tree.path("WIN/LINK.TXT").c_str()), 0);
    // This link leads to a visible file on the same drive and is hidden all the same, so its
    // target does not matter.
    ASSERT_EQ(symlink("REAL.TXT", tree.path("WIN/INSIDE.TXT").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain host open of
    // PIPE would hang the test.
    ASSERT_EQ(mkfifo(tree.path("WIN/PIPE").c_str(), 0644), 0);
    EXPECT_EQ(search("C:\\WIN\\*.*"), (Names{".", "..", "REAL.TXT"}));
    EXPECT_FALSE(fileExists("C:\\WIN\\LINKDIR\\WIN.COM"));
    EXPECT_FALSE(fileExists("C:\\WIN\\PIPE"));
    struct Case {
        const char* path;
        int error;
    };
    // A link or pipe as the last part counts as a missing file, a link used as a folder as a
    // missing path. The ".." paths cannot rise above the top, where there is no ETC folder.
    const Case opens[] = {
        {"C:\\WIN\\LINK.TXT", kErrFileNotFound},
        {"C:\\WIN\\INSIDE.TXT", kErrFileNotFound},
        {"C:\\WIN\\PIPE", kErrFileNotFound},
        {"C:\\WIN\\LINKDIR\\WIN.COM", kErrPathNotFound},
        {"C:\\..\\..\\..\\..\\..\\..\\etc\\passwd", kErrPathNotFound},
        {"..\\..\\..\\..\\..\\..\\etc\\passwd", kErrPathNotFound},
    };
    for (const Case& c : opens) {
        TextFile f;
        openTextRead(f, c.path);
        EXPECT_EQ(takeIoResult(), c.error) << c.path;
        EXPECT_EQ(f.file, nullptr) << c.path;
    }
    // ".." at the root stays there: the working directory's files, not its parent's.
    tree.write("WORK/MINE.TXT", "m");
    // If the path could climb out of WORK, the list would hold WIN and WORK. There is no "." or
    // ".." because the working directory is treated as a root here.
    EXPECT_EQ(search("..\\..\\*.*"), (Names{"MINE.TXT"}));
    EXPECT_EQ(readAll("..\\MINE.TXT"), "m");
}

TEST_F(Search, AttributesComeFromTheHostOrUserDosAttrib) {
    tree.write("plain", "x");
    tree.write("locked", "x");
    chmod(tree.path("locked").c_str(), 0444);
    tree.write("text", "x");
    tree.write("textnul", "x");
    tree.write("samba", "x");
    tree.write("sambatext", "x");
    tree.mkdir("dir");
    tree.mkdir("dirattr");
    tree.write("fileasdir", "x");
    // The length comes from the string, so NUL bytes are stored too. A failed ASSERT_EQ leaves
    // only this lambda, not the test.
    auto set = [&](const char* name, const std::string& value) {
        ASSERT_EQ(
            setxattr(tree.path(name).c_str(), "user.DOSATTRIB", value.data(), value.size(), 0), 0);
    };
    set("text", "0x27");
    set("textnul", std::string("0x22\0", 5));
    // Samba's binary record, version 5: attribute 0x23.
    set("samba", std::string("\0\0\5\0\5\0\0\0\1\0\0\0\x23\0\0\0\0\0\0\0\0\0\0\0", 24));
    // The same with the hex text in front, as older Samba versions write it.
    set("sambatext", std::string("0x21\0\0\3\0\3\0\0\0\1\0\0\0\x21\0\0\0", 20));
    set("dirattr", "0x22");    // the directory bit still follows the host
    set("fileasdir", "0x10");  // so a file never becomes a directory
    // A stored value replaces the host's defaults except for the directory bit. DIRATTR is 0x22
    // plus 0x10, so 0x32; FILEASDIR is 0x10 without that bit, so 0x00 and not the default 0x20,
    // since the value did decode. SAMBATEXT starts with "0x", so only its text up to the NUL is
    // read.
    const struct {
        const char* name;
        uint8_t attr;
    } cases[] = {{"C:\\PLAIN", 0x20},   {"C:\\LOCKED", 0x21},  {"C:\\TEXT", 0x27},
                 {"C:\\TEXTNUL", 0x22}, {"C:\\SAMBA", 0x23},   {"C:\\SAMBATEXT", 0x21},
                 {"C:\\DIR", 0x10},     {"C:\\DIRATTR", 0x32}, {"C:\\FILEASDIR", 0x00}};
    for (const auto& c : cases) {
        ASSERT_TRUE(findFirst(c.name, kAttrAnyEntry)) << c.name;
        EXPECT_EQ(foundEntry().attr, c.attr) << c.name;
    }
}

TEST_F(Search, SizesAreWideAndTimesArePackedLocalTime) {
    int fd = ::open(tree.path("big.dat").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const int64_t size = (int64_t{4} << 30) + 7;  // sparse: no disk space needed
    ASSERT_EQ(ftruncate(fd, size), 0);
    ::close(fd);
    struct tm local {};
    local.tm_year = 2008 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 16;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 33;
    local.tm_isdst = -1;
    struct timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    // Set after ftruncate, which would otherwise move the modification time to now.
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path("big.dat").c_str(), times, 0), 0);
    ASSERT_TRUE(findFirst("C:\\BIG.DAT", kAttrAnyEntry));
    EXPECT_EQ(foundEntry().sizeWide, size);
    // The narrower field keeps only the part below 4 GiB, here 7.
    EXPECT_EQ(foundEntry().size, 7);
    // Years count from 1980, so 2008 is 28, and months from 1, so tm_mon 11 becomes 12. Seconds go
    // in steps of two: 33 / 2 gives 16. The halves are 0x3990 and 0x48B0, together 0x399048B0.
    uint32_t date = (28u << 9) | (12u << 5) | 16u;
    uint32_t time = (9u << 11) | (5u << 5) | 16u;
    EXPECT_EQ(foundEntry().time, date << 16 | time);
    tree.mkdir("folder");
    ASSERT_TRUE(findFirst("C:\\FOLDER", kAttrAnyEntry));
    EXPECT_EQ(foundEntry().sizeWide, 0);
}

TEST_F(Search, LeadingBackslashIsTheDriveHoldingTheWorkingDirectory) {
    tree.write("CONFIG.SYS", "files=30");
    tree.write("WORK/CONFIG.SYS", "work copy");
    EXPECT_EQ(readAll("\\CONFIG.SYS"), "files=30");
    EXPECT_EQ(readAll("CONFIG.SYS"), "work copy");
    // A working directory on no drive is the root of the current drive.
    testsupport::TempTree elsewhere;
    elsewhere.write("CONFIG.SYS", "elsewhere");
    start({{'C', tree.root()}}, elsewhere.root());
    EXPECT_EQ(readAll("\\CONFIG.SYS"), "elsewhere");
    EXPECT_EQ(readAll("C:\\CONFIG.SYS"), "files=30");
    // The deepest drive wins.
    start({{'C', tree.root()}, {'D', tree.path("WORK")}}, tree.path("WORK"));
    // WORK lies within both drives; C: would give "files=30", but D: is mapped closer to it.
    EXPECT_EQ(readAll("\\CONFIG.SYS"), "work copy");
}

TEST(DosAttrib, DecodesOnlyWhatHoldsAnAttribute) {
    // Text needs "0x", at least one hex digit, then the end or a NUL. In the binary values the
    // version stands twice from offset 2 and the info record starts at offset 8. Version 1 has the
    // attribute there; versions 2 to 5 put flags first and the attribute at offset 12, so a
    // 12-byte value ends too soon. From version 3 on, flag bit 0x1 must be set.
    const struct {
        std::string value;
        bool ok;
        uint8_t attr;
    } cases[] = {
        {"0x20", true, 0x20},
        {"0X1", true, 0x01},
        {std::string("0x2\0", 4), true, 0x02},
        {"0x", false, 0},
        {"0x2g", false, 0},
        {"32", false, 0},
        {"", false, 0},
        {std::string("\0\0\1\0\1\0\0\0\x22\0\0\0", 12), true, 0x22},        // version 1
        {std::string("\0\0\4\0\4\0\0\0\0\0\0\0\x22\0\0\0", 16), false, 0},  // attribute not valid
        {std::string("\0\0\4\0\4\0\0\0\1\0\0\0", 12), false, 0},            // cut short
        {std::string("\0\0\x09\0\x09\0\0\0\1\0\0\0\x22\0\0\0", 16), false, 0},  // unknown version
    };
    for (const auto& c : cases) {
        uint8_t attr = 0;
        EXPECT_EQ(host::decodeDosAttrib(c.value, attr), c.ok) << c.value.size();
        if (c.ok) {
            EXPECT_EQ(attr, c.attr);
        }
    }
}

// The checked search tells a directory it could not read from a file that
// is not there; the plain one, as DOS's, does not.
TEST_F(Search, ACheckedSearchTellsAFailedReadingFromAMissingFile) {
    tree.write("there.txt", "x");
    // THERE.TXT is a file, so a path through it is an absent name, not a failed reading.
    for (const char* missing : {"C:\\gone.txt", "C:\\NODIR\\gone.txt", "C:\\THERE.TXT\\x"}) {
        EXPECT_FALSE(fileExistsChecked(missing)) << missing;
        EXPECT_EQ(takeIoResult(), 0) << missing;
    }
    // Only the first element spells out std::pair; the others take their type from it.
    for (auto [hostErrno, dosError] : {std::pair{EIO, 100}, {EMFILE, 4}, {ENOMEM, 100}}) {
        seams::failStep(seams::FileStep::search, 1, hostErrno);
        EXPECT_FALSE(fileExistsChecked("C:\\there.txt")) << hostErrno;
        EXPECT_EQ(takeIoResult(), dosError) << hostErrno;
        // Armed again because the first lookup used the failure up; the final lookup below
        // succeeds with nothing switched off.
        seams::failStep(seams::FileStep::search, 1, hostErrno);
        EXPECT_FALSE(fileExists("C:\\there.txt")) << hostErrno;
        EXPECT_FALSE(ioPending()) << hostErrno;
    }
    EXPECT_TRUE(fileExistsChecked("C:\\there.txt"));
    EXPECT_FALSE(ioPending());
}

}  // namespace
}  // namespace platform::testing
