/*
 * Takes and deletes snapshots inside disk images and creates overlays by running the qemu-img
 * program. Each of these operations goes through runQemuImg, which blocks until the child has
 * ended and hands back its status and captured text. succeeded then judges the status, and
 * whyFailed boils the text down to one line for the caller. The program's name is shared state in
 * imageRoom(), read anew for each run.
 */
#include "platform/image/QemuImg.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/image/ImageRoom.h"

namespace platform::image {
namespace {

constexpr const char* kMissing =
    "qemu-img is needed for --snapshot and --overlay: install the Debian package qemu-utils";

struct Run {
    bool started = false;
    // Stays -1 if waitpid fails, which reads as neither an exit nor a signal, so succeeded says
    // no.
    int status = -1;  // as waitpid gives it
    std::string out, err;
};

// The child wrote through a duplicate of fd that shares its file offset, so the offset stands at
// the end and must be rewound before reading.
std::string readBack(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    ::lseek(fd, 0, SEEK_SET);
    // Stops once about 1 MiB is held, however much the program wrote. A read error ends the text
    // just as the end of the file does.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 20))
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Runs qemu-img with args, its output and complaints kept. started is false
// when there is no such program.
Run runQemuImg(std::vector<std::string> args) {
    Run run;
    // Memory files rather than pipes: the child can write any amount while nobody reads, so
    // waiting for it first cannot deadlock. Close-on-exec keeps these descriptors out of the
    // program, while the copies made as 1 and 2 stay open in it.
    int out = ::memfd_create("qemu-img-out", MFD_CLOEXEC);
    int err = ::memfd_create("qemu-img-err", MFD_CLOEXEC);
    if (out < 0 || err < 0) {
        if (out >= 0) ::close(out);
        if (err >= 0) ::close(err);
        run.err = std::string("cannot run qemu-img: ") + std::strerror(errno);
        return run;
    }
    // The pointers lead into args and the stored program name, which must stay unchanged until the
    // spawn. No shell is involved, so spaces and quotes in a path need no escaping.
    std::vector<char*> argv;
    argv.push_back(imageRoom().qemuImg.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With empty input the program can neither wait on the terminal nor take input meant for this
    // process.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    pid_t pid = -1;
    int spawned =
        ::posix_spawnp(&pid, imageRoom().qemuImg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        run.started = true;
        // A signal can interrupt the wait; without the retry the child would be left unreaped and
        // its status unknown.
        while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
        }
        // Read only after the child has ended, when its output is complete.
        run.out = readBack(out);
        run.err = readBack(err);
    }
    ::close(out);
    ::close(err);
    return run;
}

bool succeeded(const Run& run) {
    return run.started && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

// What went wrong, in one line: a missing tool, a lock another program
// holds, or qemu-img's own first line.
std::string whyFailed(const Run& run) {
    // An empty err means the spawn itself failed; a failure before that has left its own text
    // there.
    if (!run.started) return run.err.empty() ? kMissing : run.err;
    if (run.err.find("Failed to get") != std::string::npos &&
        run.err.find("lock") != std::string::npos)
        return "the disk image is in use by another program (shut the emulator down first)";
    std::string line = run.err.substr(0, run.err.find('\n'));
    // Removes the program's own prefix of 10 characters, so that the line below does not give it
    // twice.
    if (line.rfind("qemu-img: ", 0) == 0) line.erase(0, 10);
    if (!line.empty()) return "qemu-img: " + line;
    if (WIFSIGNALED(run.status))
        return "qemu-img ended by signal " + std::to_string(WTERMSIG(run.status));
    return "qemu-img failed";
}

// The tags of the image's internal snapshots, from the table qemu-img
// lists: an ID, then the tag, then its figures.
bool snapshotTags(const std::string& path, std::set<std::string>& tags, std::string& problem) {
    Run run = runQemuImg({"snapshot", "-l", path});
    if (!succeeded(run)) {
        problem = whyFailed(run);
        return false;
    }
    std::istringstream lines(run.out);
    std::string line;
    bool table = false;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, tag;
        fields >> id >> tag;
        // The flag is set after this test, so neither the lines above the heading nor the
        // heading's own "TAG" counts as a tag. An image without snapshots prints no heading and
        // yields an empty set, which is still a success.
        if (table && !tag.empty()) tags.insert(tag);
        if (id == "ID" && tag == "TAG") table = true;
    }
    return true;
}

std::string twoDigits(int v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", v % 100);
    return text;
}

}  // namespace

bool takeSnapshot(const std::string& path, std::string& name, std::string& problem) {
    std::string file = absoluteImagePath(path);
    std::set<std::string> tags;
    if (!snapshotTags(file, tags, problem)) return false;
    DosDate d = getDate();
    DosTime t = getTime();
    // A time of 14:07:09 ends the name in "-140709"; the padding keeps the digits of the fields
    // apart.
    std::string base = "torvenil-" + std::to_string(d.year) + twoDigits(d.month) +
                       twoDigits(d.day) + "-" + twoDigits(t.hour) + twoDigits(t.minute) +
                       twoDigits(t.second);
    name = base;
    // Snapshots taken within the same second share a base, so the second gets "-2" and the third
    // "-3".
    for (int n = 2; tags.count(name) != 0; ++n) name = base + "-" + std::to_string(n);
    Run run = runQemuImg({"snapshot", "-c", name, file});
    if (succeeded(run)) return true;
    problem = whyFailed(run);
    return false;
}

bool deleteSnapshot(const std::string& path, const std::string& name, std::string& problem) {
    Run run = runQemuImg({"snapshot", "-d", name, absoluteImagePath(path)});
    if (succeeded(run)) return true;
    problem = whyFailed(run);
    return false;
}

bool makeOverlay(const std::string& overlay, const std::string& original, const char* backingFormat,
                 std::string& problem) {
    // The backing file is named by its canonical path, so that the overlay
    // finds it from wherever it is moved to or opened.
    char resolved[PATH_MAX];
    // When the path cannot be resolved, the plain absolute path goes to qemu-img, whose own
    // complaint then reaches the caller.
    std::string backing = ::realpath(original.c_str(), resolved) != nullptr
                              ? std::string(resolved)
                              : absoluteImagePath(original);
    // The backing format is stated so that qemu need not guess it from the contents. No size is
    // given, so the overlay takes that of the backing file.
    Run run = runQemuImg({"create", "-q", "-f", "qcow2", "-b", backing, "-F", backingFormat,
                          absoluteImagePath(overlay)});
    if (succeeded(run)) return true;
    problem = whyFailed(run);
    return false;
}

// Makes a path fit to paste into a shell command. Plain paths come back unchanged for readability,
// and an empty one becomes a pair of quotes so that it still counts as a word.
std::string shellWord(const std::string& path) {
    bool plain = !path.empty();
    for (char c : path) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::strchr("/._-+,:=@%", c) != nullptr;
        if (!safe) plain = false;
    }
    if (plain) return path;
    std::string word = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The result begins with a directory part, so qemu-img cannot take a file name with a leading dash
// for an option. Links and dots in the path are left as they are.
std::string absoluteImagePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> cwd(4096);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return "./" + path;
    return std::string(cwd.data()) + "/" + path;
}

}  // namespace platform::image

namespace platform::image::seams {

// Takes effect from the next run; an empty name goes back to kQemuImg.
void setQemuImgProgram(const std::string& program) {
    imageRoom().qemuImg = program.empty() ? kQemuImg : program;
}

}  // namespace platform::image::seams
