// What a disk is, whatever file or folder holds it: the identity a moved or
// copied image keeps and another volume does not share.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <string>

#include "platform/ImageVolume.h"
#include "platform/Machine.h"
#include "platform/files/Files.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace fattest {
namespace {

std::string identityOf(const std::string& given) {
    std::string problem;
    auto volume = platform::openImageVolume(given, problem);
    EXPECT_TRUE(volume) << given << ": " << problem;
    return volume ? volume->diskIdentity() : std::string();
}

class DiskIdentity : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!havePeerTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing";
    }
    // A bare volume made by mkfs.fat with the serial given to -i.
    std::string format(const std::string& name, int bits, const char* serial) {
        std::string file = tree.path(name);
        const char* options = bits == 12 ? " 4096" : bits == 16 ? " 32768" : " 40960 -s 1";
        shellOutput("rm -f '" + file + "'; mkfs.fat -C -F " + std::to_string(bits) + " -i " +
                    serial + " '" + file + "'" + options + " >/dev/null");
        return file;
    }
    testsupport::TempTree tree;
};

// The serial number as minfo reads it, the FAT type mkfs.fat was told; a
// copy, a moved file and a qcow2 made of the image are the same disk.
TEST_F(DiskIdentity, AnImageIsItsVolumeSerialAndFatTypeWhereverItLies) {
    struct Case {
        int bits;
        const char* serial;
        const char* identity;
    };
    for (const Case& c : {Case{12, "0BADF00D", "FAT12 volume 0BAD-F00D"},
                          Case{16, "1A2B3C4D", "FAT16 volume 1A2B-3C4D"},
                          Case{32, "CAFE0001", "FAT32 volume CAFE-0001"}}) {
        std::string file = format("a.img", c.bits, c.serial);
        EXPECT_NE(
            shellOutput("minfo -i '" + file + "'").find(std::string("serial number: ") + c.serial),
            std::string::npos);
        EXPECT_EQ(identityOf(file), c.identity);
        shellOutput("cp '" + file + "' '" + tree.path("copy.img") + "'");
        shellOutput("mv '" + file + "' '" + tree.path("moved.img") + "'");
        EXPECT_EQ(identityOf(tree.path("copy.img")), c.identity);
        EXPECT_EQ(identityOf(tree.path("moved.img")), c.identity);
        shellOutput("qemu-img convert -O qcow2 '" + tree.path("moved.img") + "' '" +
                    tree.path("a.qcow2") + "'");
        EXPECT_EQ(identityOf(tree.path("a.qcow2")), c.identity);
        // Another serial is another disk, the same file name or not.
        EXPECT_NE(identityOf(format("a.img", c.bits, "12345678")), c.identity);
    }
}

// On a partitioned disk the partition belongs to the identity: two
// partitions formatted with one serial are still two disks.
TEST_F(DiskIdentity, APartitionOfADiskIsNamedByItsNumber) {
    std::string disk = tree.path("disk.img");
    partitionDisk(disk, 160000,
                  "label: dos\nstart=2048, size=65536, type=6\nstart=69632, size=65536, type=6\n");
    for (uint64_t start : {2048, 69632}) {
        VolumeAt v = makeVolumeAt(disk, kFatKinds[1], start);
        shellOutput("mlabel " + v.mtools() + " -N 00C0FFEE ::PART");
    }
    EXPECT_EQ(identityOf(disk), "FAT16 volume 00C0-FFEE, partition 1");
    EXPECT_EQ(identityOf(disk + ":p2"), "FAT16 volume 00C0-FFEE, partition 2");
}

// A host drive is the device and inode of its root, by any path to it.
TEST_F(DiskIdentity, AHostDriveIsTheDeviceAndInodeOfItsRoot) {
    tree.mkdir("drive/WINDOWS");
    tree.mkdir("work");
    struct stat st {};
    ASSERT_EQ(::stat(tree.path("drive").c_str(), &st), 0);
    char expected[96];
    std::snprintf(expected, sizeof expected, "host folder on device %u:%u, inode %llu",
                  major(st.st_dev), minor(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    platform::MachineSetup setup;
    setup.drives = {{'C', tree.path("drive")}, {'D', tree.path("work/../drive")}};
    setup.workingDirectory = tree.path("work");
    ASSERT_EQ(platform::openDrives(setup), "");
    EXPECT_EQ(platform::files::diskIdentity("C:\\WINDOWS\\"), expected);
    EXPECT_EQ(platform::files::diskIdentity("D:\\"), expected);
    EXPECT_NE(platform::files::diskIdentity("torvenil.log"), expected);
    EXPECT_EQ(platform::files::diskIdentity("E:\\"), "");
    platform::resetMachine();
}

}  // namespace
}  // namespace fattest
