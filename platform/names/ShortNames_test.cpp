/*
 * Checks 8.3 naming with tables of single names, small folders whose tails are worked out by hand,
 * and random crowded folders. For the random ones probedNames names the same folder by trying one
 * tail after another, and shortNamesFor must give an equal list, since its counters are only a
 * faster route to the same first free tail. The last two tests build 11-character forms and match
 * them position by position.
 */
#include "platform/names/ShortNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace platform::names {
namespace {

TEST(ShortNames, ValidEightThreeNames) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"DING.WAV", true},
        {"ding.wav", true},
        {"A", true},
        {"ABCDEFGH.TXT", true},
        {"README", true},
        {"PROGRA~1", true},
        {"A-B_C!#$.%&'", true},
        {"ABCDEFGHI", false},
        {"A.TEXT", false},
        {"A.B.C", false},
        {"A.", false},
        {".WAV", false},
        {"", false},
        {"MY FILE.TXT", false},
        {"A+B.TXT", false},
        {"A[1].TXT", false},
        {"A;B", false},
        {"A=B", false},
        {"A,B", false},
        {"*.*", false},
        {"A?", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isShortName(c.name), c.valid) << c.name;
    EXPECT_FALSE(isShortHostName("caf\xc3\xa9.txt"));  // non-ASCII always gets an alias
}

TEST(ShortNames, AliasesOfSingleLongNames) {
    struct Case {
        const char* host;
        const char* alias;
    };
    // In "a+b,c;d=e[f]g.txt" refused characters become '_', the base stops at A_B_C_D_, and making
    // room for "~1" leaves A_B_C_. In "...hidden.tar.gz" the leading dots go, and GZ replaces TAR
    // because a later dot restarts the extension.
    const Case cases[] = {
        {"Temporary Internet Files", "TEMPOR~1"},
        {"The Microsoft Sound.wav", "THEMIC~1.WAV"},
        {"Program Files", "PROGRA~1"},
        {"longfilename.html", "LONGFI~1.HTM"},
        {"a+b,c;d=e[f]g.txt", "A_B_C_~1.TXT"},
        {".profile", "PROFIL~1"},
        {"...hidden.tar.gz", "HIDDEN~1.GZ"},
        {"my file.txt", "MYFILE~1.TXT"},
        {"a.b.c", "A~1.C"},
        {"x.jpeg", "X~1.JPE"},
        {"caf\xc3\xa9.txt", "CAF\x90~1.TXT"},          // é has a code page 437 capital
        {"\xe6\x97\xa5\xe6\x9c\xac.doc", "__~1.DOC"},  // no code page 437 form
        {"Ding.wav", "DING.WAV"},                      // already 8.3: itself in capitals
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortNamesFor({c.host}), std::vector<std::string>{c.alias}) << c.host;
    }
}

TEST(ShortNames, NumericTailsFollowSortedHostNamesAndSkipTakenNames) {
    std::vector<std::string> hosts;
    // The input runs opposite to the sorted order. The leading zero makes byte order agree with
    // number order, as "10" would otherwise sort before "2".
    for (int i = 12; i >= 1; --i)
        hosts.push_back("Program Files " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    hosts.push_back("PROGRA~3");  // a real 8.3 name keeps its name; the tail skips it
    std::vector<std::string> names = shortNamesFor(hosts);
    // hosts[11] is "Program Files 01", the first in sorted order.
    EXPECT_EQ(names[11], "PROGRA~1");
    EXPECT_EQ(names[10], "PROGRA~2");
    // "Program Files 03" comes third, but real 8.3 names are placed before any alias is tried, so
    // 3 is taken and it gets 4.
    EXPECT_EQ(names[9], "PROGRA~4");
    EXPECT_EQ(names[12], "PROGRA~3");
    EXPECT_EQ(names[4], "PROGRA~9");  // "Program Files 08"
    // The free one-digit tails, 1, 2 and 4 to 9, went to 01 to 08. A two-digit tail takes three
    // characters with its '~', so the base is cut to five and counting goes on at 10.
    EXPECT_EQ(names[3], "PROGR~10");  // "Program Files 09"
    EXPECT_EQ(names[0], "PROGR~13");  // "Program Files 12"
    // The same names in another order get the same aliases.
    std::vector<std::string> reversed(hosts.rbegin(), hosts.rend());
    std::vector<std::string> again = shortNamesFor(reversed);
    EXPECT_EQ(std::vector<std::string>(again.rbegin(), again.rend()), names);
}

// The rule written the plain way: every alias probes tails from 1 upwards.
std::vector<std::string> probedNames(const std::vector<std::string>& hosts) {
    std::vector<size_t> order(hosts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return hosts[a] < hosts[b]; });
    std::vector<std::string> names(hosts.size());
    std::set<std::string> taken;
    std::vector<size_t> later;
    for (size_t i : order) {
        std::string upper = hosts[i];
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Only a valid 8.3 name may enter its capitals into taken, so the check must come before
        // the insert. A second name equal in capitals fails the insert and waits for an alias.
        if (isShortHostName(hosts[i]) && taken.insert(upper).second) {
            names[i] = upper;
        } else {
            later.push_back(i);
        }
    }
    // Aliases wait until the real 8.3 names are in taken, or one could occupy a name that a later
    // host must keep.
    for (size_t i : later) {
        // This ends without a bound because taken is finite and each n gives a new candidate: 9
        // follows up to six base characters, 10 up to five.
        for (int n = 1;; ++n) {
            std::string candidate = aliasWithTail(aliasBasis(hosts[i]), n);
            if (taken.insert(candidate).second) {
                names[i] = candidate;
                break;
            }
        }
    }
    return names;
}

TEST(ShortNames, TailsAgreeWithProbingOnCrowdedFolders) {
    // Bases that share their first five or six characters, real 8.3 names that
    // look like aliases, and names equal in capitals: every way one group's
    // numbers can be taken by another.
    const char* const stems[] = {
        "Program Files ", "PROGRAM", "Progra", "Progr", "PROGRAMX ", "ab", "A B", "ab.c.", "x"};
    const char* const extensions[] = {"", ".txt", ".TXT", ".text", ".t"};
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::set<std::string> unique;
        int count = 50 + round * 60;
        // Repeats are dropped by the set, so the loop counts distinct names; the pool must stay
        // larger than the 1190 of the last round.
        while (static_cast<int>(unique.size()) < count) {
            std::string name;
            switch (random() % 4) {
                case 0:  // an alias-shaped real name
                    // PROGRA~ with 1 to 9 is a valid name that blocks a tail. PROGRA~10 has a
                    // nine-character base, so it needs an alias itself, built on PROGRA.
                    name = std::string(random() % 2 ? "PROGRA~" : "PROGR~") +
                           std::to_string(random() % 40 + 1) + (random() % 2 ? ".TXT" : "");
                    break;
                case 1:
                    name = std::string(stems[random() % 9]).substr(0, 2 + random() % 4) +
                           extensions[random() % 5];
                    break;
                default:
                    name = stems[random() % 9] + std::to_string(random() % 1000) +
                           extensions[random() % 5];
            }
            unique.insert(name);
        }
        std::vector<std::string> hosts(unique.begin(), unique.end());
        std::shuffle(hosts.begin(), hosts.end(), random);
        ASSERT_EQ(shortNamesFor(hosts), probedNames(hosts)) << "round " << round;
    }
}

TEST(ShortNames, NamesEqualInCapitalsGetDistinctNames) {
    // "ding.wav" is listed first, yet must not keep the name: the collision in capitals makes
    // shortNamesInto start again in sorted order.
    std::vector<std::string> names = shortNamesFor({"ding.wav", "DING.WAV", "Ding.wav"});
    // Byte order: "DING.WAV" < "Ding.wav" < "ding.wav"; the first keeps the name.
    EXPECT_EQ(names[1], "DING.WAV");
    EXPECT_EQ(names[2], "DING~1.WAV");
    EXPECT_EQ(names[0], "DING~2.WAV");
}

TEST(ShortNames, ElevenCharacterForm) {
    struct Case {
        const char* name;
        const char* form;
    };
    // A star fills only the rest of its own field: "AB*CD.WAV" loses CD but keeps WAV, and "*"
    // alone leaves the extension blank.
    const Case cases[] = {
        {"DING.WAV", "DING    WAV"}, {"ding.wav", "DING    WAV"},  {"README", "README     "},
        {"*.*", "???????????"},      {"*", "????????   "},         {"*.", "????????   "},
        {"A*.T*", "A???????T??"},    {"?.?", "?       ?  "},       {".", ".          "},
        {"..", "..         "},       {"AB*CD.WAV", "AB??????WAV"},
    };
    for (const Case& c : cases) EXPECT_EQ(elevenCharForm(c.name), c.form) << c.name;
}

TEST(ShortNames, WildcardMatching) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // "*" refuses DING.WAV because the pattern's extension is blank. A bare "TXT" sits in the base
    // field, so "*.TXT" does not find it.
    const Case cases[] = {
        {"*.*", "DING.WAV", true},
        {"*.*", "README", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*", "README", true},
        {"*", "DING.WAV", false},
        {"*.WAV", "DING.WAV", true},
        {"*.wav", "DING.WAV", true},
        {"D?NG.*", "DING.WAV", true},
        {"DIN?.WAV", "DIN.WAV", true},  // '?' matches the padding
        {"DING.WA?", "DING.WA", true},
        {"DING.WAV", "DING.WAX", false},
        {"????", "DINGO", false},
        {"DING", "DING.WAV", false},
        {"*.TXT", "TXT", false},
        {"TEMPOR~1", "TEMPOR~1", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesEleven(elevenCharForm(c.pattern), elevenCharForm(c.name)), c.match)
            << c.pattern << " against " << c.name;
    }
}

}  // namespace
}  // namespace platform::names
