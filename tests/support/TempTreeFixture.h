// A temporary host directory tree for tests: files, folders, DOS attribute
// bytes, and reading back what a session left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class TempTree {
  public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    // Host path of rel (slash-separated, relative to the root).
    std::string path(const std::string& rel) const;

    // Creates parent folders as needed.
    void write(const std::string& rel, const std::string& content);
    void mkdir(const std::string& rel);
    // Stores the attribute byte in user.DOSATTRIB as "0x.." text.
    void setAttr(const std::string& rel, uint8_t attr);
    bool exists(const std::string& rel) const;
    std::string read(const std::string& rel) const;
    // Names in a folder, sorted; "." and ".." left out.
    std::vector<std::string> list(const std::string& rel) const;

  private:
    std::string root_;
};

// While it lives, the temporary directory of this process and of every
// process it starts is a TempTree of its own, removed with everything in it.
// A death test's child, which ends without running its destructors, then
// leaves its trees inside this one, and the parent removes them. Make it the
// first base of a fixture, so that the fixture's own trees lie inside too.
class TempDirForChildren {
  public:
    TempDirForChildren();
    ~TempDirForChildren();
    TempDirForChildren(const TempDirForChildren&) = delete;
    TempDirForChildren& operator=(const TempDirForChildren&) = delete;

  private:
    TempTree tree_;
    bool hadTmpdir_ = false;
    std::string tmpdir_;  // the TMPDIR it replaced
};

// Folder names of at most 8 characters that take a DOS path of prefixLength
// characters (ending in a backslash) to exactly length characters, the last
// backslash included: the deep trees of the path-length tests.
std::vector<std::string> folderChain(size_t prefixLength, size_t length, char letter);

// A canonical 44-byte WAV header with no data: channels, rate, bits.
std::string waveHeader(int channels, int sampleRate, int bitsPerSample);

}  // namespace testsupport
