// The manual page against the program: every option and image suffix it
// names is one the program takes, and --help names the same options.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/ImageFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace {

std::string manualPage() {
    std::ifstream in(TORVENIL_SOURCE_DIR "/data/torvenil.1.in");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program in folder; returns its exit status, stdout and stderr in
// output.
int runProgram(const std::string& folder, const std::string& args, std::string& output) {
    return fattest::shell("cd '" + folder + "' && '" TORVENIL_BINARY "' " + args + " </dev/null",
                          &output);
}

// The options of the page, each with the placeholder of its value ("" for
// none), from the lines that define them (.B, .BI or .BR, then the option,
// perhaps after its short form).
std::map<std::string, std::string> manualOptions(const std::string& page) {
    std::map<std::string, std::string> out;
    static const std::regex defined(
        R"re(^\.B[IR]? (?:\\-[A-Za-z] ", " )?\\-\\-([a-z-]+)(?: "? ?([A-Z]+)"?(?: = ([A-Z]+))?)?)re");
    std::istringstream lines(page);
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line) {
        // An option is defined where it heads an item; elsewhere it is named.
        std::smatch m;
        if (previous != ".TP" || !std::regex_search(line, m, defined)) continue;
        std::string value = m[2].str();
        if (m[3].matched) value += "=" + m[3].str();
        out["--" + m[1].str()] = value;
    }
    // Options named only in running text are options too.
    static const std::regex named(R"(\\-\\-([a-z][a-z-]+))");
    for (std::sregex_iterator it(page.begin(), page.end(), named), end; it != end; ++it)
        out.emplace("--" + (*it)[1].str(), "?");
    out.erase("--name");  // the page's "--name value": the form of every option, not one
    return out;
}

TEST(ManualPage, EveryOptionItNamesIsAcceptedAndInTheHelp) {
    testsupport::TempTree tree;
    tree.write("WINDOWS/WIN.COM", "w");
    // Options that make sense only beside some drive, and that drive.
    std::map<std::string, std::string> onlyWith;
    // What follows the option on the line run for each kind of value.
    std::map<std::string, std::string> values = {
        {"", ""},
        {"X", "'D'"},
        {"BYTES", "'65536'"},
        {"X=PATH", "'C=" + tree.root() + "'"},
    };
    if (fattest::havePeerTools()) {
        // An overlay goes on an image drive, in a file not made yet.
        std::string disk = tree.path("disk.img");
        fattest::partitionDisk(disk, 80000, "label: dos\nstart=2048, size=65536, type=6\n");
        fattest::makeVolumeAt(disk, fattest::kFatKinds[1], 2048);
        values["X=FILE"] = "'E=" + tree.path("new.qcow2") + "' --drive 'E=" + disk + "'";
        // A snapshot is taken only of qcow2 drives, and every drive must be one.
        std::string qcow2 = tree.path("disk.qcow2");
        fattest::shellOutput("qemu-img convert -O qcow2 '" + disk + "' '" + qcow2 + "'");
        onlyWith["--snapshot"] = "--drive 'C=" + qcow2 + "'";
    }
    std::map<std::string, std::string> options = manualOptions(manualPage());
    ASSERT_GE(options.size(), 6u);
    std::string help;
    ASSERT_EQ(runProgram(tree.root(), "--help", help), 0) << help;
    for (const auto& [option, placeholder] : options) {
        if ((placeholder == "X=FILE" || option == "--snapshot") && !fattest::havePeerTools())
            continue;
        auto value = values.find(placeholder);
        ASSERT_NE(value, values.end())
            << option << ": the page gives it a value " << placeholder
            << " this test has no sample of (or names it without defining it)";
        std::string args = option + (value->second.empty() ? "" : " " + value->second);
        if (auto drive = onlyWith.find(option); drive != onlyWith.end())
            args += " " + drive->second;
        // --drives makes every run end before the shell starts.
        std::string output;
        int status = runProgram(tree.root(), args + " --drives", output);
        EXPECT_EQ(status, 0) << args << " --drives:\n" << output;
        EXPECT_NE(help.find(option + " "), std::string::npos) << option << " is not in --help";
    }
    static const std::regex inHelp(R"(  (--[a-z-]+))");
    for (std::sregex_iterator it(help.begin(), help.end(), inHelp), end; it != end; ++it)
        EXPECT_TRUE(options.count((*it)[1].str())) << (*it)[1] << " is in --help, not in the page";
}

TEST(ManualPage, EveryImageSuffixItNamesIsAccepted) {
    if (!fattest::havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
    testsupport::TempTree tree;
    std::string disk = tree.path("disk.img");
    fattest::partitionDisk(disk, 80000, "label: dos\nstart=2048, size=65536, type=6\n");
    fattest::makeVolumeAt(disk, fattest::kFatKinds[1], 2048);
    // The suffixes the page defines: ".BI :p N", ".B :ro".
    std::set<std::string> suffixes;
    static const std::regex defined(R"(^\.BI? :([a-z]+)( N)?$)");
    std::istringstream lines(manualPage());
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, defined))
            suffixes.insert(":" + m[1].str() + (m[2].matched ? "1" : ""));
    }
    EXPECT_EQ(suffixes, (std::set<std::string>{":p1", ":ro"}));
    const std::map<std::string, std::string> shows = {{":p1", "partition 1 of the"},
                                                      {":ro", ", read-only"}};
    for (const std::string& suffix : suffixes) {
        std::string upper = suffix;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Either case, as the page says.
        for (const std::string& given : {suffix, upper}) {
            std::string output;
            int status =
                runProgram(tree.root(), "--drive 'C=" + disk + given + "' --drives", output);
            EXPECT_EQ(status, 0) << given << ":\n" << output;
            auto want = shows.find(suffix);
            if (want != shows.end()) {
                EXPECT_NE(output.find(want->second), std::string::npos) << given << ":\n" << output;
            }
        }
    }
}

}  // namespace
