// The name table a drive keeps of each directory follows the program's own
// creates, deletes and renames: a deletion renames no other entry, as on DOS,
// and every other change leaves the names a table read afresh would give.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/names/ShortNames.h"
#include "tests/support/FileFixture.h"

namespace platform::testing {
namespace {

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class NameTable : public FileFixture {
  protected:
    // The folder's host names as this test made them; no two are equal in
    // capitals, so the lookup by host name in any case has one answer.
    std::vector<std::string> hosts;
    // Their 8.3 names, in the same order, as the program should see them.
    std::vector<std::string> shorts;

    void renameAll() { shorts = names::shortNamesFor(hosts); }

    void erase(const std::string& host) {
        size_t at = std::find(hosts.begin(), hosts.end(), host) - hosts.begin();
        hosts.erase(hosts.begin() + static_cast<std::ptrdiff_t>(at));
        shorts.erase(shorts.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // A new name that is its own 8.3 name, and one no alias could hold,
    // takes no name from another entry; any other is named with them all.
    void add(const std::string& host) {
        hosts.push_back(host);
        bool plain = names::isShortHostName(host) && host.find('~') == std::string::npos &&
                     std::find(shorts.begin(), shorts.end(), upper(host)) == shorts.end();
        if (plain) {
            shorts.push_back(upper(host));
        } else {
            renameAll();
        }
    }

    void put(const std::string& host) {
        // The content names the file, so that a read shows which one a name reached.
        tree.write("DIR/" + host, host);
        hosts.push_back(host);
    }

    // The host name a DOS name resolves to: the 8.3 name, else the host
    // name in any case.
    std::string resolve(const std::string& dosName) const {
        for (size_t i = 0; i < hosts.size(); ++i) {
            if (shorts[i] == upper(dosName)) return hosts[i];
        }
        for (const std::string& h : hosts) {
            if (upper(h) == upper(dosName)) return h;
        }
        return "";
    }

    std::string shortOf(const std::string& host) const {
        return shorts[std::find(hosts.begin(), hosts.end(), host) - hosts.begin()];
    }

    bool taken(const std::string& name) const { return !resolve(name).empty(); }

    void expectEveryNameResolves(const std::string& after) {
        for (size_t i = 0; i < hosts.size(); ++i) {
            for (const std::string& q : {shorts[i], hosts[i], lower(hosts[i]), upper(hosts[i])}) {
                std::string expected = resolve(q);
                EXPECT_EQ(readAll("C:\\DIR\\" + q), expected) << q << " after " << after;
                EXPECT_EQ(takeIoResult(), 0) << q << " after " << after;
            }
        }
    }
};

TEST_F(NameTable, OwnCreatesDeletesAndRenamesKeepTheNamesDosWouldGive) {
    tree.mkdir("DIR");
    for (int i = 1; i <= 12; ++i) put("Program Files Long Name " + std::to_string(i) + ".txt");
    for (const char* h : {"PROGRA~2.TXT", "readme.txt", "Ding.wav", "Long Name.txt", "PROGRAMS"})
        put(h);
    renameAll();
    // Names the program gives new files: plain ones, and ones shaped like the
    // aliases of the long names, in both cases.
    std::vector<std::string> fresh;
    for (int i = 1; i <= 14; ++i) {
        if (i <= 9) fresh.push_back("PROGRA~" + std::to_string(i) + ".TXT");
        fresh.push_back("new" + std::to_string(i) + ".txt");
        fresh.push_back("NEW" + std::to_string(i) + ".WAV");
        fresh.push_back("PROGR~" + std::to_string(i + 9) + ".TXT");
    }
    expectEveryNameResolves("the start");
    std::mt19937 random(11);
    for (int step = 0; step < 80; ++step) {
        int kind = static_cast<int>(random() % 3);
        std::string candidate = fresh[random() % fresh.size()];
        bool newNameFree = !taken(candidate);
        if (hosts.empty()) kind = 1;
        if (kind != 0 && !newNameFree) continue;
        std::string description;
        if (kind == 0) {
            std::string host = hosts[random() % hosts.size()];
            description = "erasing " + shortOf(host) + " (" + host + ")";
            eraseFile("C:\\DIR\\" + shortOf(host));
            erase(host);
        } else if (kind == 1) {
            description = "creating " + candidate;
            ByteFile f;
            createBytes(f, "C:\\DIR\\" + candidate);
            closeBytes(f);
            tree.write("DIR/" + candidate, candidate);
            add(candidate);
        } else {
            std::string host = hosts[random() % hosts.size()];
            description = "renaming " + shortOf(host) + " (" + host + ") to " + candidate;
            renameFile("C:\\DIR\\" + shortOf(host), "C:\\DIR\\" + candidate);
            erase(host);
            add(candidate);
            tree.write("DIR/" + candidate, candidate);
        }
        ASSERT_EQ(takeIoResult(), 0) << description;
        std::vector<std::string> onDisk = tree.list("DIR");
        std::vector<std::string> model = hosts;
        std::sort(onDisk.begin(), onDisk.end());
        std::sort(model.begin(), model.end());
        ASSERT_EQ(onDisk, model) << description;
        expectEveryNameResolves(description);
    }
}

// A delete by the name a listing gave reads the file's attribute byte
// again whenever the host changed the file since: made read-only on the
// host after the listing, by its permissions or by user.DOSATTRIB, a file is
// refused; one made writable is deleted.
TEST_F(NameTable, DeleteAfterListingSeesAttributesTheHostChangedSince) {
    tree.mkdir("DIR");
    for (const char* name : {"KEEP.TXT", "PLAIN.TXT", "RO.TXT", "UNLOCK.TXT"}) {
        tree.write(std::string("DIR/") + name, name);
    }
    tree.setAttr("DIR/UNLOCK.TXT", kAttrArchive | kAttrReadOnly);
    // Status change times count in ticks of the host's clock: the changes
    // below must fall in a later tick than the files' making.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(search("C:\\DIR\\*.*").size(), 6u);
    ASSERT_EQ(::chmod(tree.path("DIR/KEEP.TXT").c_str(), 0444), 0);
    tree.setAttr("DIR/RO.TXT", kAttrArchive | kAttrReadOnly);
    tree.setAttr("DIR/UNLOCK.TXT", kAttrArchive);
    const struct {
        const char* name;
        int error;
        bool left;
    } cases[] = {
        {"KEEP.TXT", kErrAccessDenied, true},
        {"PLAIN.TXT", 0, false},
        {"RO.TXT", kErrAccessDenied, true},
        {"UNLOCK.TXT", 0, false},
    };
    for (const auto& c : cases) {
        eraseFile(std::string("C:\\DIR\\") + c.name);
        EXPECT_EQ(takeIoResult(), c.error) << c.name;
        EXPECT_EQ(tree.exists(std::string("DIR/") + c.name), c.left) << c.name;
    }
}

// The folder's times after the program's own delete are taken as its own
// only as far as they go: a host change made afterwards is still noticed.
TEST_F(NameTable, AHostChangeAfterTheProgramsOwnDeleteIsNoticed) {
    tree.mkdir("DIR");
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
        tree.write(std::string("DIR/") + name, name);
    EXPECT_EQ(search("C:\\DIR\\*.*").size(), 5u);
    eraseFile("C:\\DIR\\A.TXT");
    ASSERT_EQ(takeIoResult(), 0);
    // Folder times count in ticks of the host's clock: the host's change
    // must fall in a later tick than the program's.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    tree.write("DIR/New Long Name.txt", "new");
    ASSERT_EQ(::unlink(tree.path("DIR/B.TXT").c_str()), 0);
    EXPECT_EQ(readAll("C:\\DIR\\NEWLON~1.TXT"), "new");
    EXPECT_EQ(takeIoResult(), 0);
    EXPECT_EQ(readAll("C:\\DIR\\C.TXT"), "C.TXT");
    EXPECT_EQ(takeIoResult(), 0);
    eraseFile("C:\\DIR\\C.TXT");
    EXPECT_EQ(takeIoResult(), 0);
    EXPECT_EQ(tree.list("DIR"), std::vector<std::string>{"New Long Name.txt"});
}

// A folder's subfolders are still opened by the 8.3 names its listing gave
// once its table has left for a wider one (its folders' names are kept), and
// a host change to the folder is still noticed.
TEST_F(NameTable, SubfoldersResolveAfterTheirParentsTableLeft) {
    const char* const folders[] = {"Program Files A", "Program Files B", "LIB", "lib"};
    for (const char* name : folders) {
        tree.mkdir(std::string("P/") + name);
        tree.write(std::string("P/") + name + "/F.TXT", name);
    }
    tree.write("P/PROGRA~3", "a file shaped like an alias");
    // Wider than every table of folders that hold folders may be together.
    tree.mkdir("W/SUB");
    for (int i = 0; i < 5000; ++i) tree.write("W/f" + std::to_string(i), "");
    EXPECT_EQ(search("C:\\P\\*.*").size(), 7u);
    EXPECT_EQ(search("C:\\W\\*.*").size(), 5003u);
    // Each path opens the file that holds the text.
    auto expectFiles = [](std::initializer_list<std::pair<const char*, const char*>> files) {
        for (const auto& [path, content] : files) {
            EXPECT_EQ(readAll(path), content) << path;
            EXPECT_EQ(takeIoResult(), 0) << path;
        }
    };
    expectFiles({
        {"C:\\P\\PROGRA~1\\F.TXT", "Program Files A"},
        {"C:\\P\\PROGRA~2\\F.TXT", "Program Files B"},
        {"C:\\P\\LIB\\F.TXT", "LIB"},
        {"C:\\P\\LIB~1\\F.TXT", "lib"},
        {"C:\\P\\lib\\F.TXT", "LIB"},
        {"C:\\P\\Lib~1\\F.TXT", "lib"},
    });
    // "Lib~1" is no 8.3 name as the listing gave it: the folder was read
    // again for it, so its table is let go once more.
    EXPECT_EQ(search("C:\\W\\*.*").size(), 5003u);
    // Folder times count in ticks of the host's clock. A folder the host
    // adds first in byte order takes the first alias from the others.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    tree.write("P/Program Files 0/F.TXT", "Program Files 0");
    expectFiles({
        {"C:\\P\\PROGRA~1\\F.TXT", "Program Files 0"},
        {"C:\\P\\PROGRA~2\\F.TXT", "Program Files A"},
        {"C:\\P\\PROGRA~4\\F.TXT", "Program Files B"},
    });
}

}  // namespace
}  // namespace platform::testing
