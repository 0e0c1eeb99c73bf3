// The qemu-nbd link on its own: requests of any size reach the image, the
// server ends with the link, and its refusals come back as one line.
#include "platform/fat/NbdLink.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/fat/ImageFixtures.h"
#include "tests/TempTree.h"

namespace fattest {
namespace {

using platform::fat::NbdLink;

class NbdLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running.
        if (!havePeerTools()) GTEST_SKIP() << "qemu-utils missing";
    }
    testsupport::TempTree tree;
};

TEST_F(NbdLinkTest, CarriesRequestsLargerThanAServerTakesAndEndsWithTheLink) {
    std::string disk = tree.path("disk.qcow2");
    shellOutput("qemu-img create -q -f qcow2 '" + disk + "' 64M");
    // NbdLink cuts this into four requests of 8 MiB and one of 4 MiB; written at 3 MiB, it ends at
    // 39 MiB, inside the disk.
    const std::string bytes = patternBytes(36 << 20, 21);  // more than a server takes at once
    // Declared outside the block because the pid is probed after the link is destroyed.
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
        // The disk's size is the first offset past its end.
        EXPECT_NE(link->read(64 << 20, past, sizeof past), 0);
    }
    // Signal 0 only probes the pid. The destructor has already waited for the child, so not even a
    // zombie answers.
    EXPECT_NE(::kill(server, 0), 0) << "the server outlived its link";
    EXPECT_EQ(shell("qemu-img check -q '" + disk + "'"), 0);
    // In a raw image, disk offsets are file offsets, so the pattern sits at 3 MiB.
    shellOutput("qemu-img convert -O raw '" + disk + "' '" + tree.path("disk.img") + "'");
    EXPECT_TRUE(readHostFile(tree.path("disk.img")).substr(3 << 20, bytes.size()) == bytes);
}

TEST_F(NbdLinkTest, ARefusalOfTheServerIsOneLineNamingIt) {
    std::string disk = tree.path("disk.img");
    writeHostFile(disk, std::string(1 << 20, '\0'));
    for (bool readOnly : {false, true}) {
        std::string problem;
        // Zeros hold no VDI header. start() reaps the failed server before reading its error
        // output, so the complaint is complete.
        EXPECT_FALSE(NbdLink::start(disk, "vdi", readOnly, problem));
        EXPECT_EQ(problem.rfind("qemu-nbd: ", 0), 0u) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
}

}  // namespace
}  // namespace fattest
