#include "discovery/WalkQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/base/Heap.h"

namespace discovery {
namespace {

// The subdirectory names of a folder at depth d, index i among its
// siblings: wide near the root, then long chains, one level of names as
// long as a host allows.
std::vector<std::string> subdirectoriesAt(size_t depth, size_t i) {
    std::vector<std::string> names;
    if (depth >= 12) return names;
    size_t count = depth < 3 ? 9 : (depth == 6 ? 2 : 1);
    for (size_t k = 0; k < count; ++k) {
        std::string name = "D" + std::to_string(depth) + "_" + std::to_string(i * 10 + k);
        if (depth == 4) name.resize(255, static_cast<char>('a' + k));
        names.push_back(name);
    }
    return names;
}

// A breadth-first walk kept as whole paths, against the compact queue: the
// same heads in the same order, well past the point where the queue gives
// back its front storage.
TEST(PathQueue, RebuildsEveryPathFromItsParentsInWalkOrder) {
    struct Folder {
        std::string path;
        size_t depth;
        size_t index;
    };
    int64_t freeBefore = platform::heapFreeSpace();
    std::deque<Folder> expected{{"C:\\WINDOWS\\\\", 0, 0}};
    size_t listed = 0;
    {
        PathQueue queue;
        queue.pushRoot("C:\\WINDOWS\\\\");
        while (!expected.empty()) {
            ASSERT_FALSE(queue.empty());
            Folder folder = expected.front();
            ASSERT_EQ(queue.headPath(), folder.path) << "folder " << listed;
            std::vector<std::string> names = subdirectoriesAt(folder.depth, folder.index);
            for (size_t k = 0; k < names.size(); ++k) {
                queue.pushSubdirectory(names[k]);
                expected.push_back(
                    {folder.path + names[k] + "\\", folder.depth + 1, folder.index * 10 + k});
            }
            queue.announceAhead(32);
            EXPECT_EQ(queue.hasSecond(), expected.size() >= 2);
            queue.pop();
            expected.pop_front();
            ++listed;
        }
        EXPECT_TRUE(queue.empty());
        // Queued again after running empty: the queue starts afresh.
        queue.pushRoot("D:\\");
        queue.pushSubdirectory("SUB");
        queue.pop();
        EXPECT_EQ(queue.headPath(), "D:\\SUB\\");
        EXPECT_LT(platform::heapFreeSpace(), freeBefore);
    }
    EXPECT_GT(listed, 3000u);
    EXPECT_EQ(platform::heapFreeSpace(), freeBefore);
}

// Identities of three drives whose node numbers agree in their low or their
// high bits, or are the extremes: each is new exactly once, through every
// growth of the tables.
TEST(ListedFolders, EachIdentityIsNewOnceOnItsOwnDrive) {
    const platform::FolderIdentity drives[] = {{0, 2049, 0}, {0, 2050, 0}, {0x7f00aa10, 0, 0}};
    std::vector<uint64_t> nodes{0, 1, UINT64_MAX, UINT64_MAX - 1};
    for (uint64_t k = 2; k < 6000; ++k) {
        nodes.push_back(k);
        nodes.push_back(k << 32);
        if (k < 4096) nodes.push_back(k << 52 | 7);
    }
    ListedFolders listed;
    for (const platform::FolderIdentity& drive : drives) {
        for (uint64_t node : nodes) {
            platform::FolderIdentity folder = drive;
            folder.node = node;
            ASSERT_TRUE(listed.insert(folder)) << drive.device << " " << node;
        }
    }
    for (const platform::FolderIdentity& drive : drives) {
        for (uint64_t node : nodes) {
            platform::FolderIdentity folder = drive;
            folder.node = node;
            ASSERT_FALSE(listed.insert(folder)) << drive.device << " " << node;
        }
    }
    EXPECT_TRUE(listed.insert({0, 2049, 6000}));
    EXPECT_TRUE(listed.insert({1, 2049, 1}));
}

}  // namespace
}  // namespace discovery
