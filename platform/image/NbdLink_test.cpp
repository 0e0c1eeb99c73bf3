// The qemu-nbd link on its own: requests of any size reach the image, the
// server ends with the link, and its refusals come back as one line.
#include "platform/image/NbdLink.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ImageFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace fattest {
namespace {

using platform::image::NbdLink;

class NbdLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!havePeerTools()) GTEST_SKIP() << "qemu-utils missing";
    }
    testsupport::TempTree tree;
};

TEST_F(NbdLinkTest, CarriesRequestsLargerThanAServerTakesAndEndsWithTheLink) {
    std::string disk = tree.path("disk.qcow2");
    shellOutput("qemu-img create -q -f qcow2 '" + disk + "' 64M");
    const std::string bytes = patternBytes(36 << 20, 21);  // more than a server takes at once
    pid_t server = 0;
    {
        std::string problem;
        std::unique_ptr<NbdLink> link = NbdLink::start(disk, "qcow2", false, problem);
        ASSERT_TRUE(link) << problem;
        server = link->serverPid();
        EXPECT_EQ(link->size(), 64u << 20);
        EXPECT_EQ(link->write(3 << 20, bytes.data(), bytes.size()), 0);
        EXPECT_EQ(link->flush(), 0);
        std::string back(bytes.size(), '\0');
        EXPECT_EQ(link->read(3 << 20, back.data(), back.size()), 0);
        EXPECT_TRUE(back == bytes);
        char past[512];
        EXPECT_NE(link->read(64 << 20, past, sizeof past), 0);
    }
    EXPECT_NE(::kill(server, 0), 0) << "the server outlived its link";
    EXPECT_EQ(shell("qemu-img check -q '" + disk + "'"), 0);
    shellOutput("qemu-img convert -O raw '" + disk + "' '" + tree.path("disk.img") + "'");
    EXPECT_TRUE(readHostFile(tree.path("disk.img")).substr(3 << 20, bytes.size()) == bytes);
}

TEST_F(NbdLinkTest, ABatchOfReadsFillsEachPieceAndAFailedPieceFailsTheBatch) {
    std::string disk = tree.path("disk.img");
    const std::string bytes = patternBytes(4 << 20, 5);
    writeHostFile(disk, bytes);
    std::string qcow = tree.path("disk.qcow2");
    shellOutput("qemu-img convert -O qcow2 '" + disk + "' '" + qcow + "'");
    std::string problem;
    std::unique_ptr<NbdLink> link = NbdLink::start(qcow, "qcow2", true, problem);
    ASSERT_TRUE(link) << problem;
    // More pieces than are sent at once, of odd sizes, out of order.
    std::vector<std::string> back;
    std::vector<NbdLink::ReadPiece> pieces;
    for (uint64_t i = 0; i < 100; ++i) back.emplace_back(700 + i * 13, '\0');
    for (uint64_t i = 0; i < 100; ++i) {
        uint64_t at = (i * 7919 * 4099) % (bytes.size() - back[i].size());
        pieces.push_back({at, back[i].data(), back[i].size()});
    }
    ASSERT_EQ(link->readMany(pieces), 0);
    for (size_t i = 0; i < pieces.size(); ++i)
        EXPECT_TRUE(back[i] == bytes.substr(pieces[i].offset, pieces[i].count)) << i;
    char past[512];
    pieces.insert(pieces.begin() + 50, {bytes.size(), past, sizeof past});
    EXPECT_NE(link->readMany(pieces), 0);
    // The link still serves after the failed batch.
    std::string again(4096, '\0');
    EXPECT_EQ(link->read(8192, again.data(), again.size()), 0);
    EXPECT_TRUE(again == bytes.substr(8192, 4096));
}

TEST_F(NbdLinkTest, ARefusalOfTheServerIsOneLineNamingIt) {
    std::string disk = tree.path("disk.img");
    writeHostFile(disk, std::string(1 << 20, '\0'));
    for (bool readOnly : {false, true}) {
        std::string problem;
        EXPECT_FALSE(NbdLink::start(disk, "vdi", readOnly, problem));
        EXPECT_EQ(problem.rfind("qemu-nbd: ", 0), 0u) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
}

// A server that answers nothing (stopped here) fails the request after the
// progress timeout, is ended at once, and lets go of the image; every later
// request fails without a wait.
TEST_F(NbdLinkTest, AServerThatMakesNoProgressFailsTheRequestAndIsEnded) {
    std::string disk = tree.path("disk.qcow2");
    shellOutput("qemu-img create -q -f qcow2 '" + disk + "' 16M");
    platform::image::seams::setNbdProgressTimeout(std::chrono::milliseconds(300));
    const struct {
        const char* what;
        std::function<int(NbdLink&)> request;
    } requests[] = {
        {"read",
         [](NbdLink& l) {
             char b[4096];
             return l.read(0, b, sizeof b);
         }},
        {"write",
         [](NbdLink& l) {
             char b[4096] = {1};
             return l.write(8192, b, sizeof b);
         }},
        {"flush", [](NbdLink& l) { return l.flush(); }},
        {"batch",
         [](NbdLink& l) {
             std::vector<char> b(64 * 1024);
             return l.readMany({{0, b.data(), 4096}, {1 << 20, b.data() + 4096, 4096}});
         }},
    };
    for (const auto& r : requests) {
        std::string problem;
        std::unique_ptr<NbdLink> link = NbdLink::start(disk, "qcow2", false, problem);
        ASSERT_TRUE(link) << problem;
        pid_t server = link->serverPid();
        ASSERT_EQ(::kill(server, SIGSTOP), 0);
        EXPECT_NE(r.request(*link), 0) << r.what;
        // Ended and reaped while the link is still there.
        EXPECT_NE(::kill(server, 0), 0) << r.what << ": the server outlived the timeout";
        EXPECT_EQ(shell("qemu-io -f qcow2 -c quit '" + disk + "'"), 0) << r.what;
        char again[512];
        EXPECT_NE(link->read(0, again, sizeof again), 0) << r.what;
    }
    platform::image::seams::setNbdProgressTimeout(std::chrono::milliseconds(0));
    EXPECT_EQ(shell("qemu-img check -q '" + disk + "'"), 0);
}

// A link let go of while its server is stopped ends the server instead of
// waiting on it: the lock is free however long the timeout is.
TEST_F(NbdLinkTest, AStoppedServerIsEndedWhenTheLinkGoes) {
    std::string disk = tree.path("disk.qcow2");
    shellOutput("qemu-img create -q -f qcow2 '" + disk + "' 16M");
    platform::image::seams::setNbdProgressTimeout(std::chrono::hours(1));
    pid_t server = 0;
    auto started = std::chrono::steady_clock::now();
    {
        std::string problem;
        std::unique_ptr<NbdLink> link = NbdLink::start(disk, "qcow2", false, problem);
        ASSERT_TRUE(link) << problem;
        char bytes[4096] = {7};
        ASSERT_EQ(link->write(0, bytes, sizeof bytes), 0);
        ASSERT_EQ(link->flush(), 0);
        server = link->serverPid();
        ASSERT_EQ(::kill(server, SIGSTOP), 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(30))
        << "the link waited for the timeout";
    platform::image::seams::setNbdProgressTimeout(std::chrono::milliseconds(0));
    EXPECT_NE(::kill(server, 0), 0) << "the server outlived its link";
    EXPECT_EQ(shell("qemu-io -f qcow2 -c quit '" + disk + "'"), 0);
    EXPECT_EQ(shell("qemu-img check -q '" + disk + "'"), 0);
}

}  // namespace
}  // namespace fattest
