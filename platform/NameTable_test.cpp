// The name table a drive keeps of each directory follows the program's own
// creates, deletes and renames: every name resolves afterwards as it would in
// a table read afresh from the host.
#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "platform/FileFixture_test.h"
#include "platform/ShortNames.h"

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

    void put(const std::string& host) {
        // The content names the file, so that a read shows which one a name reached.
        tree.write("DIR/" + host, host);
        hosts.push_back(host);
    }

    // The host name a DOS name resolves to in a fresh table: the host name
    // as written, else the 8.3 name, else the host name in any case.
    std::string resolveFresh(const std::string& dosName) const {
        std::vector<std::string> shorts = shortnames::shortNamesFor(hosts);
        for (const std::string& h : hosts) {
            if (h == dosName) return h;
        }
        for (size_t i = 0; i < hosts.size(); ++i) {
            if (shorts[i] == upper(dosName)) return hosts[i];
        }
        for (const std::string& h : hosts) {
            if (upper(h) == upper(dosName)) return h;
        }
        return "";
    }

    std::string shortOf(const std::string& host) const {
        std::vector<std::string> shorts = shortnames::shortNamesFor(hosts);
        return shorts[std::find(hosts.begin(), hosts.end(), host) - hosts.begin()];
    }

    bool taken(const std::string& name) const { return !resolveFresh(name).empty(); }

    void expectEveryNameResolves(const std::string& after) {
        std::vector<std::string> shorts = shortnames::shortNamesFor(hosts);
        for (size_t i = 0; i < hosts.size(); ++i) {
            for (const std::string& q : {shorts[i], hosts[i], lower(hosts[i]), upper(hosts[i])}) {
                std::string expected = resolveFresh(q);
                EXPECT_EQ(readAll("C:\\DIR\\" + q), expected) << q << " after " << after;
                EXPECT_EQ(takeIoResult(), 0) << q << " after " << after;
            }
        }
    }
};

TEST_F(NameTable, OwnCreatesDeletesAndRenamesResolveAsAFreshReading) {
    tree.mkdir("DIR");
    for (int i = 1; i <= 12; ++i) put("Program Files Long Name " + std::to_string(i) + ".txt");
    for (const char* h : {"PROGRA~2.TXT", "readme.txt", "Ding.wav", "Long Name.txt", "PROGRAMS"})
        put(h);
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
            hosts.erase(std::find(hosts.begin(), hosts.end(), host));
        } else if (kind == 1) {
            description = "creating " + candidate;
            ByteFile f;
            createBytes(f, "C:\\DIR\\" + candidate);
            closeBytes(f);
            tree.write("DIR/" + candidate, candidate);
            hosts.push_back(candidate);
        } else {
            std::string host = hosts[random() % hosts.size()];
            description = "renaming " + shortOf(host) + " (" + host + ") to " + candidate;
            renameFile("C:\\DIR\\" + shortOf(host), "C:\\DIR\\" + candidate);
            *std::find(hosts.begin(), hosts.end(), host) = candidate;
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

}  // namespace
}  // namespace platform::testing
