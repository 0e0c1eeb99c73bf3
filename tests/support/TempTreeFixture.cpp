/*
 * Makes throwaway host directories and the names and bytes that tests put in them. A TempTree owns
 * one directory from its constructor to its destructor, and its methods resolve relative names
 * through path. Failures while building or reading a tree throw, whereas clean-up ignores errors.
 * New trees go where TMPDIR points, which is how TempDirForChildren draws later trees into its
 * own.
 */
#include "tests/support/TempTreeFixture.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

TempTree::TempTree() {
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and templ holds the real
    // name afterwards.
    std::string templ = (fs::temp_directory_path() / "torvenil-test-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = templ;
}

TempTree::~TempTree() {
    std::error_code ignored;
    // Read-only files and folders must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(root_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The walk enters a folder only on the next increment, so the rights added here already
        // apply when it is opened.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(root_, ignored);
}

TempDirForChildren::TempDirForChildren() {
    // tree_ is already built, so it lies in the old temporary directory. The value is copied
    // because setenv may invalidate the pointer.
    if (const char* now = std::getenv("TMPDIR")) {
        hadTmpdir_ = true;
        tmpdir_ = now;
    }
    ::setenv("TMPDIR", tree_.root().c_str(), 1);
}

TempDirForChildren::~TempDirForChildren() {
    // The flag tells an unset TMPDIR from an empty one. This body runs before tree_ is destroyed,
    // so the variable stops naming the tree before it is removed.
    if (hadTmpdir_) {
        ::setenv("TMPDIR", tmpdir_.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

std::string TempTree::path(const std::string& rel) const {
    return rel.empty() ? root_ : root_ + "/" + rel;
}

void TempTree::write(const std::string& rel, const std::string& content) {
    fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    // A failed open leaves the stream in a failed state, so this check covers it too.
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

void TempTree::mkdir(const std::string& rel) {
    fs::create_directories(path(rel));
}

void TempTree::setAttr(const std::string& rel, uint8_t attr) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%x", attr);
    // The length leaves out the terminating NUL, and flag 0 creates the attribute or replaces it.
    if (setxattr(path(rel).c_str(), "user.DOSATTRIB", text, std::char_traits<char>::length(text),
                 0) != 0) {
        throw std::runtime_error("setxattr failed on " + path(rel));
    }
}

bool TempTree::exists(const std::string& rel) const {
    return fs::exists(path(rel));
}

std::string TempTree::read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path(rel));
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> TempTree::list(const std::string& rel) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path(rel))) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so sorting makes comparisons repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
// Low byte first, as RIFF requires: 0x1234 becomes 34 12.
void put16(std::string& s, int v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, int64_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

std::string waveHeader(int channels, int sampleRate, int bitsPerSample) {
    int blockAlign = channels * bitsPerSample / 8;
    std::string h = "RIFF";
    // The bytes after this field: 4 for "WAVE", 24 for the fmt chunk and 8 for the empty data
    // chunk's header.
    put32(h, 36);
    h += "WAVEfmt ";
    put32(h, 16);
    put16(h, 1);
    put16(h, channels);
    put32(h, sampleRate);
    // Widened before multiplying, so the product cannot overflow int. 44100 Hz in 16-bit stereo
    // gives 44100 * 4 = 176400.
    put32(h, int64_t{sampleRate} * blockAlign);
    put16(h, blockAlign);
    put16(h, bitsPerSample);
    h += "data";
    put32(h, 0);
    return h;
}

std::vector<std::string> folderChain(size_t prefixLength, size_t length, char letter) {
    std::vector<std::string> names;
    // Unsigned, so length must not be less than prefixLength; equal values give no names.
    size_t left = length - prefixLength;
    while (left > 0) {
        size_t take = std::min<size_t>(8, left - 1);
        // Each name also uses one character for its backslash. With 19 left, the names take 8, 7
        // and 1: at 10 left, a name of 8 would leave a single character, so it shrinks to 7.
        if (left - (take + 1) == 1) --take;  // never leave room for an empty name
        names.emplace_back(take, letter);
        left -= take + 1;
    }
    return names;
}

}  // namespace testsupport
