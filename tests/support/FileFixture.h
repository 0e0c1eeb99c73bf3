// A machine for the file-service tests: drive C: is a fresh temporary tree
// and the working directory is its folder WORK.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Machine.h"
#include "platform/base/TestSeams.h"
#include "platform/files/Files.h"
#include "tests/support/TempTreeFixture.h"

namespace platform::testing {

// The file-service tests call the services by their own names.
using namespace platform::files;

class FileFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        tree.mkdir("WORK");
        start();
    }
    void TearDown() override { resetMachine(); }

    // Restarts the machine with the drives and working directory given.
    void start(std::vector<DriveMapping> drives = {}, std::string workDir = {}) {
        resetMachine();
        seams::captureConsole("");
        MachineSetup setup;
        setup.drives = drives.empty() ? std::vector<DriveMapping>{{'C', tree.root()}} : drives;
        setup.workingDirectory = workDir.empty() ? tree.path("WORK") : workDir;
        ASSERT_EQ(startMachine(setup), "");
    }

    // The names a search delivers, in order.
    static std::vector<std::string> search(const std::string& pattern,
                                           uint8_t mask = kAttrAnyEntry) {
        std::vector<std::string> names;
        for (bool more = findFirst(pattern, mask); more; more = findNext()) {
            names.push_back(foundEntry().name);
        }
        return names;
    }

    // Reads a whole byte file through the file services.
    static std::string readAll(const std::string& path) {
        ByteFile f;
        openBytesRead(f, path);
        std::string out;
        char block[4];
        while (size_t got = readBlock(f, block, sizeof block)) out.append(block, got);
        closeBytes(f);
        return out;
    }

    testsupport::TempTree tree;
};

}  // namespace platform::testing
