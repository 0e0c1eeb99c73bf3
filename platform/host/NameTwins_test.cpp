// Host names that a DOS name cannot tell apart by itself: twins that differ
// only in case, a real file spelt like another's alias, long names equal in
// capitals, a folder beside a file of the same name. Every file service
// reaches, for one typed name, the entry a directory search reports for it:
// the entry with that 8.3 name, else the one whose host name it is in any
// case (the lowest 8.3 name of several), with or without a listing first.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/FileFixture.h"

namespace platform::testing {
namespace {

// One entry of the folder under test. The test looks entries up by host in its exact case, so host
// must be unique within a shape.
struct HostEntry {
    std::string host;
    std::string shortName;  // as dir shows it
    // A folder entry must also give kAttrDirectory as attr: build() sets no attribute on folders,
    // yet the search case compares the attribute it finds with this one.
    bool folder = false;
    uint8_t attr = kAttrArchive;
};

// An empty reaches matches no entry, which leaves the test's target null and selects the outcomes
// for a name that is not found.
struct Query {
    std::string typed;
    std::string reaches;  // the host name, or "" for nothing
};

// The order of entries matters, because contentOf() derives each file's length from its place in
// the list.
struct Shape {
    const char* what;
    std::vector<HostEntry> entries;
    std::vector<Query> queries;
};

// The 8.3 names are written by hand and checked against a real listing before the queries run. In
// the second shape ABC.WAV and ABC~1.WAV keep their own names, so abc.wav is pushed on to
// ABC~2.WAV and abc~3.wav reaches nothing. In the fourth, "Long Name.txt" is no 8.3 name and
// equals all three host names in capitals, so LONGNA~1.TXT wins, even over the host name spelt
// exactly that way.
const std::vector<Shape> kShapes = {
    {"case twins",
     {{"ABC.WAV", "ABC.WAV"}, {"abc.wav", "ABC~1.WAV", false, 0x22}},
     {{"abc.wav", "ABC.WAV"},
      {"Abc.Wav", "ABC.WAV"},
      {"ABC.WAV", "ABC.WAV"},
      {"ABC~1.WAV", "abc.wav"},
      {"abc~1.wav", "abc.wav"}}},
    {"a real file spelt as its twin's alias",
     {{"ABC.WAV", "ABC.WAV"}, {"ABC~1.WAV", "ABC~1.WAV", false, 0x22}, {"abc.wav", "ABC~2.WAV"}},
     {{"abc.wav", "ABC.WAV"},
      {"abc~1.wav", "ABC~1.WAV"},
      {"ABC~2.WAV", "abc.wav"},
      {"abc~3.wav", ""}}},
    {"a lower-case file spelt as a long name's alias",
     {{"Long Name.txt", "LONGNA~2.TXT"}, {"longna~1.txt", "LONGNA~1.TXT", false, 0x22}},
     {{"LONGNA~1.TXT", "longna~1.txt"},
      {"long name.txt", "Long Name.txt"},
      {"LONGNA~2.TXT", "Long Name.txt"}}},
    {"long names equal in capitals",
     {{"LONG NAME.TXT", "LONGNA~1.TXT"},
      {"Long Name.txt", "LONGNA~2.TXT", false, 0x22},
      {"long name.txt", "LONGNA~3.TXT", false, 0x21}},
     {{"long name.txt", "LONG NAME.TXT"},
      {"Long Name.txt", "LONG NAME.TXT"},
      {"LONGNA~2.TXT", "Long Name.txt"},
      {"longna~3.txt", "long name.txt"}}},
    {"a folder and a file in lower case",
     {{"DATA", "DATA", true, kAttrDirectory}, {"data", "DATA~1", false, 0x22}},
     {{"data", "DATA"}, {"DATA", "DATA"}, {"data~1", "data"}}},
    {"a file and a folder in lower case",
     {{"DATA", "DATA", false, 0x22}, {"data", "DATA~1", true, kAttrDirectory}},
     {{"data", "DATA"}, {"Data~1", "data"}}},
    {"a name that is no UTF-8 text beside its substitute's spelling",
     {{"ab_.wav", "AB_.WAV"}, {"ab\xe9.wav", "AB_~1.WAV", false, 0x22}},
     {{"AB_.WAV", "ab_.wav"}, {"ab_~1.wav", "ab\xe9.wav"}}},
};

// A new service needs a name in serviceName(), a place in the test's services array and a case in
// its switch; without the array entry it is not run.
enum class Service { search, read, identify, create, erase, rename };

const char* serviceName(Service s) {
    switch (s) {
        case Service::search:
            return "search";
        case Service::read:
            return "read";
        case Service::identify:
            return "identify";
        case Service::create:
            return "create";
        case Service::erase:
            return "erase";
        case Service::rename:
            return "rename";
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of a function that must return something.
    return "";
}

// build() lays a shape out on the host side, while onDisk() and asBuilt() give the actual and the
// intended folder in the same map form, so that one comparison covers the whole folder.
class NameTwins : public FileFixture {
  protected:
    // A file's bytes name it and differ in length from its twins'.
    static std::string contentOf(const Shape& shape, const std::string& host) {
        // One '+' is added for each entry up to and including the file's own. In the first shape
        // ABC.WAV holds "ABC.WAV+", 8 bytes, and abc.wav holds "abc.wav++", 9 bytes, so a size
        // alone tells the twins apart.
        std::string content = host;
        for (const HostEntry& e : shape.entries) {
            content += '+';
            if (e.host == host) break;
        }
        return content;
    }

    void build(const Shape& shape) {
        // The folder is removed first because an earlier round may have created, erased or renamed
        // entries in it.
        std::filesystem::remove_all(tree.path("DIR"));
        tree.mkdir("DIR");
        for (const HostEntry& e : shape.entries) {
            if (e.folder) {
                // Writing the inner file also makes the folder itself, which is therefore not
                // empty when the services are tried on it.
                tree.write("DIR/" + e.host + "/INSIDE.TXT", "inside " + e.host);
            } else {
                tree.write("DIR/" + e.host, contentOf(shape, e.host));
            }
            // The attribute goes on after the write, when the file exists. A file with the default
            // is left as written and is still expected to report kAttrArchive.
            if (e.attr != kAttrArchive && !e.folder) tree.setAttr("DIR/" + e.host, e.attr);
        }
    }

    // What is on disk: each host name with its bytes ("/" for a folder).
    std::map<std::string, std::string> onDisk() const {
        std::map<std::string, std::string> files;
        for (const std::string& name : tree.list("DIR")) {
            std::string rel = "DIR/" + name;
            // A lone "/" cannot be mistaken for a file's bytes here: built files end in '+', and
            // those the program creates hold "new".
            files[name] = std::filesystem::is_directory(tree.path(rel)) ? "/" : tree.read(rel);
        }
        return files;
    }

    // Worked out from the shape alone, without looking at the disk, so that it can serve as the
    // expectation onDisk() is held against.
    std::map<std::string, std::string> asBuilt(const Shape& shape) const {
        std::map<std::string, std::string> files;
        for (const HostEntry& e : shape.entries) {
            files[e.host] = e.folder ? "/" : contentOf(shape, e.host);
        }
        return files;
    }
};

TEST_F(NameTwins, EveryServiceReachesTheEntryTheSearchReports) {
    const Service services[] = {Service::search, Service::read,  Service::identify,
                                Service::create, Service::erase, Service::rename};
    for (const Shape& shape : kShapes) {
        build(shape);
        start();
        // What dir shows: the 8.3 names the table of the shape gives.
        std::vector<std::string> listed = search("C:\\DIR\\*.*");
        // Checks the hand-written 8.3 names first, since the queries below rest on them. Only
        // presence is tested, so further names in the listing do no harm.
        for (const HostEntry& e : shape.entries) {
            EXPECT_NE(std::find(listed.begin(), listed.end(), e.shortName), listed.end())
                << shape.what << ": " << e.shortName;
        }
        for (const Query& q : shape.queries) {
            const HostEntry* target = nullptr;
            for (const HostEntry& e : shape.entries) {
                // The comparison keeps case, as twins differ in nothing else. The pointer leads
                // into kShapes, which outlives the loops.
                if (e.host == q.reaches) target = &e;
            }
            for (Service service : services) {
                // Once right after a listing, once with no table of the
                // folder at all.
                for (bool listedFirst : {true, false}) {
                    // Each service starts from a fresh folder, because create, erase and rename
                    // change it and would spoil the next round.
                    build(shape);
                    start();
                    // The names returned are not needed; the call is made only so that the folder
                    // has been listed before the service runs.
                    if (listedFirst) search("C:\\DIR\\*.*");
                    std::string path = "C:\\DIR\\" + q.typed;
                    std::string where = std::string(shape.what) + ", " + q.typed + ", " +
                                        serviceName(service) +
                                        (listedFirst ? " after a listing" : " cold");
                    // Starts as the untouched folder. Only the cases that should change something
                    // edit it, so a search, a read or a refused call must leave the folder as it
                    // was.
                    std::map<std::string, std::string> expected = asBuilt(shape);
                    switch (service) {
                        case Service::search: {
                            bool found = findFirst(path, kAttrAnyEntry);
                            // A mismatch ends the test here, which guarantees that target is not
                            // null once an entry has been found and is used below.
                            ASSERT_EQ(found, target != nullptr) << where;
                            // Leaves the switch only: the folder is still compared with expected
                            // afterwards.
                            if (!found) break;
                            EXPECT_EQ(foundEntry().name, target->shortName) << where;
                            EXPECT_EQ(foundEntry().attr, target->attr) << where;
                            if (!target->folder) {
                                EXPECT_EQ(
                                    foundEntry().size,
                                    static_cast<int32_t>(contentOf(shape, target->host).size()))
                                    << where;
                            }
                            break;
                        }
                        case Service::read: {
                            ByteFile f;
                            openBytesRead(f, path);
                            // Taken straight after the open, so that it tells of the open alone;
                            // the block loop and the close run only if that succeeded.
                            int rc = takeIoResult();
                            std::string got;
                            if (rc == 0) {
                                char block[64];
                                while (size_t n = readBlock(f, block, sizeof block))
                                    got.append(block, n);
                                closeBytes(f);
                                EXPECT_EQ(takeIoResult(), 0) << where;
                            }
                            if (target == nullptr) {
                                EXPECT_EQ(rc, kErrFileNotFound) << where;
                            } else if (target->folder) {
                                // A folder's name is found but cannot be opened as a file, which
                                // gives a different error from a name that reaches nothing.
                                EXPECT_EQ(rc, kErrAccessDenied) << where;
                            } else {
                                EXPECT_EQ(rc, 0) << where;
                                EXPECT_EQ(got, contentOf(shape, target->host)) << where;
                            }
                            break;
                        }
                        case Service::identify: {
                            FileIdentity id;
                            bool known = readFileIdentity(path, id);
                            // The I/O result is taken but not compared, as the return value is
                            // what this case checks.
                            takeIoResult();
                            // A folder counts as not identified, just like a name that reaches
                            // nothing.
                            ASSERT_EQ(known, target != nullptr && !target->folder) << where;
                            if (!known) break;
                            EXPECT_EQ(id.shortName, target->shortName) << where;
                            // The long name is empty when the host name is its own 8.3 name:
                            // ABC.WAV gives "", while abc.wav, listed as ABC~1.WAV, gives
                            // "abc.wav". The comparison keeps case, so longna~1.txt still has a
                            // long name.
                            EXPECT_EQ(id.longName,
                                      target->host == target->shortName ? "" : target->host)
                                << where;
                            EXPECT_EQ(id.attr, target->attr) << where;
                            break;
                        }
                        case Service::create: {
                            ByteFile f;
                            createBytes(f, path);
                            int rc = takeIoResult();
                            if (rc == 0) {
                                writeBlock(f, "new", 3);
                                closeBytes(f);
                                rc = takeIoResult();
                            }
                            if (target == nullptr) {
                                EXPECT_EQ(rc, 0) << where;
                                // A name that reaches nothing makes a new file in the spelling
                                // typed: abc~3.wav stays in lower case.
                                expected[q.typed] = "new";
                            } else if (target->folder || (target->attr & kAttrReadOnly)) {
                                EXPECT_EQ(rc, kErrAccessDenied) << where;
                            } else {
                                EXPECT_EQ(rc, 0) << where;
                                // An existing file is overwritten under its host name. Typing
                                // Abc.Wav empties and refills ABC.WAV and must add no third entry.
                                expected[target->host] = "new";
                            }
                            break;
                        }
                        case Service::erase: {
                            eraseFile(path);
                            int rc = takeIoResult();
                            if (target == nullptr) {
                                EXPECT_EQ(rc, kErrFileNotFound) << where;
                            } else if (target->folder || (target->attr & kAttrReadOnly)) {
                                EXPECT_EQ(rc, kErrAccessDenied) << where;
                            } else {
                                EXPECT_EQ(rc, 0) << where;
                                expected.erase(target->host);
                            }
                            break;
                        }
                        case Service::rename: {
                            // Unlike create and erase, a rename is expected to succeed for folders
                            // and read-only files too.
                            renameFile(path, "C:\\DIR\\MOVED");
                            int rc = takeIoResult();
                            if (target == nullptr) {
                                EXPECT_EQ(rc, kErrFileNotFound) << where;
                            } else {
                                EXPECT_EQ(rc, 0) << where;
                                // The content is copied before the old key goes; after the erase,
                                // the lookup would insert an empty string instead.
                                expected["MOVED"] = expected[target->host];
                                expected.erase(target->host);
                            }
                            break;
                        }
                    }
                    // Compares names and bytes of the whole folder, so a service that reported
                    // success but touched the wrong twin fails here.
                    EXPECT_EQ(onDisk(), expected) << where;
                }
            }
        }
    }
}

// A path whose folder is named by a twin's name opens the folder that name
// reaches, never a folder spelt that way on the host when a file owns the
// name.
TEST_F(NameTwins, AFolderOnAPathIsTheOneItsNameReaches) {
    tree.mkdir("DIR");
    tree.write("DIR/DATA", "a file");
    // The file DATA owns that 8.3 name, so the folder data is listed as DATA~1.
    tree.write("DIR/data/INSIDE.TXT", "inside");
    // The folder is built once for both rounds, since nothing in them changes it.
    for (bool listedFirst : {true, false}) {
        start();
        if (listedFirst) search("C:\\DIR\\*.*");
        EXPECT_EQ(readAll("C:\\DIR\\DATA~1\\INSIDE.TXT"), "inside");
        EXPECT_EQ(takeIoResult(), 0);
        ByteFile f;
        openBytesRead(f, "C:\\DIR\\data\\INSIDE.TXT");
        // Typed as data, the name matches the 8.3 name DATA first and so reaches the file, which
        // cannot lead on to INSIDE.TXT. The error is that of a bad path, not of a missing file.
        EXPECT_EQ(takeIoResult(), kErrPathNotFound) << listedFirst;
        EXPECT_FALSE(findFirst("C:\\DIR\\data\\*.*", kAttrAnyEntry)) << listedFirst;
    }
}

}  // namespace
}  // namespace platform::testing
