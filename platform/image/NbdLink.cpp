#include "platform/image/NbdLink.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libnbd.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/console/Console.h"
#include "platform/image/ImageRoom.h"
#include "platform/image/QemuImg.h"

namespace platform::image {
namespace {

template <typename F>
bool resolve(F& slot, const char* symbol) {
    slot = reinterpret_cast<F>(dlsym(imageRoom().nbd.library, symbol));
    return slot != nullptr;
}

bool loadLibnbd() {
    if (imageRoom().nbd.tried) return imageRoom().nbd.library != nullptr;
    imageRoom().nbd.tried = true;
    imageRoom().nbd.library = dlopen(imageRoom().nbdLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (imageRoom().nbd.library == nullptr) return false;
    bool all = resolve(imageRoom().nbd.create, "nbd_create") &&
               resolve(imageRoom().nbd.close, "nbd_close") &&
               resolve(imageRoom().nbd.getSize, "nbd_get_size") &&
               resolve(imageRoom().nbd.aioConnectSocket, "nbd_aio_connect_socket") &&
               resolve(imageRoom().nbd.aioPread, "nbd_aio_pread") &&
               resolve(imageRoom().nbd.aioPwrite, "nbd_aio_pwrite") &&
               resolve(imageRoom().nbd.aioFlush, "nbd_aio_flush") &&
               resolve(imageRoom().nbd.aioDisconnect, "nbd_aio_disconnect") &&
               resolve(imageRoom().nbd.aioCompleted, "nbd_aio_command_completed") &&
               resolve(imageRoom().nbd.aioGetFd, "nbd_aio_get_fd") &&
               resolve(imageRoom().nbd.aioGetDirection, "nbd_aio_get_direction") &&
               resolve(imageRoom().nbd.aioNotifyRead, "nbd_aio_notify_read") &&
               resolve(imageRoom().nbd.aioNotifyWrite, "nbd_aio_notify_write") &&
               resolve(imageRoom().nbd.aioIsReady, "nbd_aio_is_ready") &&
               resolve(imageRoom().nbd.aioIsDead, "nbd_aio_is_dead") &&
               resolve(imageRoom().nbd.aioIsClosed, "nbd_aio_is_closed");
    if (!all) {
        dlclose(imageRoom().nbd.library);
        imageRoom().nbd.library = nullptr;
        return false;
    }
    return true;
}

// The executable qemu-nbd as PATH finds it, or "".
std::string findOnPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + std::string(program);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) return "";
        dirs.remove_prefix(colon + 1);
    }
}

// A listening socket with one connection already queued on it, and that
// connection: both made in a directory only this user can enter, which is
// gone again before this returns, so nothing is left behind whatever happens
// to the process later and no other program can reach the server.
bool makeSocketPairIn(const std::string& parent, int& listening, int& client) {
    std::string dir = parent + "/torvenil-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) return false;
    std::string sock = dir + "/s";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    bool ok = sock.size() < sizeof addr.sun_path;
    if (ok) std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    listening = ok ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    client = listening >= 0 ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    auto* sa = reinterpret_cast<sockaddr*>(&addr);
    ok = client >= 0 && ::bind(listening, sa, sizeof addr) == 0 && ::listen(listening, 1) == 0 &&
         ::connect(client, sa, sizeof addr) == 0;
    ::unlink(sock.c_str());
    ::rmdir(dir.c_str());
    if (!ok) {
        if (listening >= 0) ::close(listening);
        if (client >= 0) ::close(client);
    }
    return ok;
}

// In TMPDIR, or in /tmp when that cannot hold a socket (too long a path
// for one, say).
bool makeSocketPair(int& listening, int& client) {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0' && makeSocketPairIn(tmp, listening, client)) return true;
    return makeSocketPairIn("/tmp", listening, client);
}

// NBD servers take requests up to 32 MiB; larger ones go in pieces.
constexpr size_t kMaxRequestBytes = 8u << 20;

// Writes v in decimal into out (async-signal-safe, for the forked child).
void putDecimal(char* out, long v) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
}

struct ChildPlan {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;  // LISTEN_PID's value is written in the child
};

// Everything the child needs is built before fork: after it, only calls
// that are safe in a copy of a threaded process.
[[noreturn]] void runChild(int listening, int errors, pid_t parent, char** argv, char** envp,
                           char* pidSlot) {
    // A Ctrl-C typed at Torvenil is not the server's. A group of its own
    // is orphaned when Torvenil dies, so the kernel continues a stopped
    // server (SIGHUP, SIGCONT), which then sees its parent-death signal.
    ::setpgid(0, 0);
    // Blocked and ignored signals would outlive exec: the server gets the
    // defaults, so that the signal below ends it.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(errors, 2);
    if (listening == 3) {
        ::fcntl(3, F_SETFD, 0);
    } else {
        ::dup2(listening, 3);
    }
    ::syscall(SYS_close_range, 4u, ~0u, 0u);
    putDecimal(pidSlot, ::getpid());
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

pid_t spawnServer(ChildPlan& plan, int listening, int errors) {
    std::vector<char*> argv;
    argv.push_back(plan.program.data());
    for (std::string& a : plan.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view v = *e;
        if (v.rfind("LISTEN_", 0) != 0) envp.push_back(*e);
    }
    plan.env = {"LISTEN_FDS=1", "LISTEN_PID=" + std::string(24, '\0')};
    for (std::string& e : plan.env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* pidSlot = plan.env[1].data() + std::strlen("LISTEN_PID=");
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) runChild(listening, errors, parent, argv.data(), envp.data(), pidSlot);
    return pid;
}

// How long an ended server has to go after SIGTERM before SIGKILL.
constexpr std::chrono::milliseconds kEndGrace = std::chrono::seconds(3);
// How often a wait on the server looks for a Ctrl-Break typed on a
// terminal (a signal wakes it at once).
constexpr int kBreakLookMs = 50;

// True when the process is stopped (SIGSTOP, a debugger): it will make no
// progress however long it is waited for.
bool isStopped(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // "pid (name) S ...": the name may hold anything, the state follows
    // its last parenthesis.
    const char* close = std::strrchr(text, ')');
    return close != nullptr && close[1] == ' ' && (close[2] == 'T' || close[2] == 't');
}

// Waits up to limit for the server to end and reaps it: true when it has.
// A stopped server, or a Ctrl-Break, ends the wait early when stopEarly.
bool awaitEnd(pid_t pid, std::chrono::milliseconds limit, bool stopEarly) {
    using namespace std::chrono;
    auto deadline = steady_clock::now() + limit;
    // Readable once the process has ended: the wait is for that event, not
    // a loop of naps (a kernel without it gets the naps).
    int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    while (true) {
        int status = 0;
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR)) {
            ended = true;
            break;
        }
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) break;
        if (stopEarly && (isStopped(pid) || console::breakRequested())) break;
        int wait = static_cast<int>(std::min<int64_t>(left.count(), kBreakLookMs));
        if (exited >= 0) {
            pollfd p{exited, POLLIN, 0};
            ::poll(&p, 1, wait);
        } else {
            std::this_thread::sleep_for(milliseconds(std::min(wait, 2)));
        }
    }
    if (exited >= 0) ::close(exited);
    return ended;
}

// Ends the server and reaps it: SIGTERM, which lets QEMU close the image
// (a stopped one is continued to see it), then SIGKILL after a grace.
void endServer(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    if (awaitEnd(pid, kEndGrace, false)) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Lets the connection move once: waits until its socket is ready in the
// direction libnbd asks for and tells libnbd. 0 on progress; -1 when the
// server made none within the timeout, a Ctrl-Break came, or the socket
// failed.
int pumpOnce(nbd_handle* h) {
    using namespace std::chrono;
    int fd = imageRoom().nbd.aioGetFd(h);
    unsigned direction = imageRoom().nbd.aioGetDirection(h);
    if (fd < 0 || direction == 0) return -1;
    pollfd p{fd, 0, 0};
    if (direction & LIBNBD_AIO_DIRECTION_READ) p.events |= POLLIN;
    if (direction & LIBNBD_AIO_DIRECTION_WRITE) p.events |= POLLOUT;
    // After a Ctrl-Break the way out does what the server still answers at
    // once (flushing, marking the volume clean), not what a frozen one
    // would hold up.
    constexpr milliseconds kAfterBreak = seconds(1);
    auto deadline =
        steady_clock::now() + (console::breakTaken() ? std::min(imageRoom().nbdTimeout, kAfterBreak)
                                                     : imageRoom().nbdTimeout);
    while (true) {
        if (console::breakRequested()) return -1;
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return -1;
        int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), kBreakLookMs)));
        if (ready < 0 && errno != EINTR) return -1;
        if (ready > 0) break;
    }
    // A hang-up or an error is for libnbd to read, which then fails the
    // requests in flight.
    if (p.revents & (POLLIN | POLLHUP | POLLERR))
        return imageRoom().nbd.aioNotifyRead(h) < 0 ? -1 : 0;
    return imageRoom().nbd.aioNotifyWrite(h) < 0 ? -1 : 0;
}

// The server's complaint, read back from its error output: a lock held by
// another program is named as such, anything else by qemu-nbd's own first
// line.
std::string serverProblem(int errors) {
    std::string text;
    char buffer[1024];
    ssize_t n = 0;
    ::lseek(errors, 0, SEEK_SET);
    while ((n = ::read(errors, buffer, sizeof buffer)) > 0 && text.size() < 16384)
        text.append(buffer, static_cast<size_t>(n));
    // QEMU: Failed to get "write" lock / Failed to get shared "write" lock.
    if (text.find("Failed to get") != std::string::npos && text.find("lock") != std::string::npos)
        return "the disk image is in use by another program (shut the emulator down first)";
    std::string line = text.substr(0, text.find('\n'));
    if (line.rfind("qemu-nbd: ", 0) == 0) line.erase(0, 10);
    return line.empty() ? "qemu-nbd could not serve the disk image" : "qemu-nbd: " + line;
}

}  // namespace

std::unique_ptr<NbdLink> NbdLink::start(const std::string& path, const char* format, bool readOnly,
                                        std::string& problem) {
    ChildPlan plan;
    plan.program = findOnPath("qemu-nbd");
    if (plan.program.empty()) {
        problem = "qemu-nbd is needed for this format: install the Debian package qemu-utils";
        return nullptr;
    }
    if (!loadLibnbd()) {
        problem = "libnbd is needed for this format: install the Debian package libnbd0";
        return nullptr;
    }
    // The flushes Torvenil sends at every point where the volume is
    // consistent make the server write what it holds (a qcow2's tables, say)
    // into the image file, so that a killed server loses nothing a raw image
    // would keep. "unsafe" spares the sync to the device on top, which a raw
    // image is not given either: the host's cache keeps the order for
    // everyone who reads the file.
    plan.args = {"--format", format, "--cache=unsafe", "--aio=threads"};
    if (readOnly) plan.args.push_back("--read-only");
    plan.args.push_back(absoluteImagePath(path));
    int listening = -1, client = -1;
    if (!makeSocketPair(listening, client)) {
        problem = std::string("cannot make a socket for qemu-nbd: ") + std::strerror(errno);
        return nullptr;
    }
    int errors = ::memfd_create("qemu-nbd-errors", MFD_CLOEXEC);
    pid_t pid = errors >= 0 ? spawnServer(plan, listening, errors) : -1;
    ::close(listening);
    nbd_handle* h = pid > 0 ? imageRoom().nbd.create() : nullptr;
    // The handle owns the client socket from here on, even when the
    // handshake fails.
    bool connected = h != nullptr && imageRoom().nbd.aioConnectSocket(h, client) == 0;
    if (h == nullptr) ::close(client);
    while (connected && imageRoom().nbd.aioIsReady(h) != 1) {
        connected = imageRoom().nbd.aioIsDead(h) != 1 && imageRoom().nbd.aioIsClosed(h) != 1 &&
                    pumpOnce(h) == 0;
    }
    int64_t size = connected ? imageRoom().nbd.getSize(h) : -1;
    if (size < 0) {
        if (h != nullptr) imageRoom().nbd.close(h);
        // A server that refused the image has ended or is ending; one that
        // hangs in its start is ended.
        if (pid > 0 && !awaitEnd(pid, imageRoom().nbdTimeout, true)) endServer(pid);
        problem = pid > 0 ? serverProblem(errors) : "cannot start qemu-nbd";
        if (errors >= 0) ::close(errors);
        return nullptr;
    }
    ::close(errors);  // later complaints of the server go nowhere
    return std::unique_ptr<NbdLink>(new NbdLink(h, pid, static_cast<uint64_t>(size)));
}

NbdLink::~NbdLink() {
    // Every write was flushed by the last barrier; the server closes the
    // image once the connection is gone.
    if (!broken_) imageRoom().nbd.aioDisconnect(handle_, 0);
    imageRoom().nbd.close(handle_);
    if (server_ <= 0) return;
    // A server that does not go within the timeout, or that is stopped and
    // never would, is ended: its lock must not outlive the session.
    auto limit = console::breakTaken() ? std::min<std::chrono::milliseconds>(
                                             imageRoom().nbdTimeout, std::chrono::seconds(1))
                                       : imageRoom().nbdTimeout;
    if (broken_ || !awaitEnd(server_, limit, true)) endServer(server_);
}

void NbdLink::giveUp() {
    if (broken_) return;
    broken_ = true;
    // Nothing more is asked of it: the server goes now, so that no stuck
    // process holds the image's lock.
    endServer(server_);
    server_ = -1;
}

int NbdLink::await(int64_t cookie) {
    if (cookie < 0) {
        if (imageRoom().nbd.aioIsDead(handle_) == 1 || imageRoom().nbd.aioIsClosed(handle_) == 1)
            giveUp();
        return -1;
    }
    while (true) {
        int state = imageRoom().nbd.aioCompleted(handle_, static_cast<uint64_t>(cookie));
        if (state == 1) return 0;
        if (state < 0) {
            // The server's answer was an error; the link serves on unless
            // the connection itself is gone.
            if (imageRoom().nbd.aioIsDead(handle_) == 1 ||
                imageRoom().nbd.aioIsClosed(handle_) == 1)
                giveUp();
            return -1;
        }
        if (pumpOnce(handle_) != 0) {
            giveUp();
            return -1;
        }
    }
}

int NbdLink::read(uint64_t offset, void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t done = 0; done < count;) {
        if (broken_) return -1;
        size_t n = std::min(count - done, kMaxRequestBytes);
        nbd_completion_callback none{};
        if (await(imageRoom().nbd.aioPread(handle_, out + done, n, offset + done, none, 0)) != 0)
            return -1;
        done += n;
    }
    return 0;
}

int NbdLink::readMany(const std::vector<ReadPiece>& pieces) {
    if (broken_) return -1;
    // Every request goes out before the first answer is awaited: the batch
    // costs about one round trip instead of one per piece. A bounded number
    // is in flight, so that the server's queue stays short.
    constexpr size_t kInFlight = 16;
    std::vector<int64_t> cookies;
    size_t sent = 0;
    size_t done = 0;
    bool failed = false;
    struct Request {
        uint8_t* buffer;
        uint64_t offset;
        size_t count;
    };
    std::vector<Request> requests;
    for (const ReadPiece& p : pieces) {
        auto* out = static_cast<uint8_t*>(p.buffer);
        for (size_t at = 0; at < p.count;) {
            size_t n = std::min(p.count - at, kMaxRequestBytes);
            requests.push_back({out + at, p.offset + at, n});
            at += n;
        }
    }
    cookies.assign(requests.size(), -1);
    while (done < requests.size()) {
        while (!failed && sent < requests.size() && sent - done < kInFlight) {
            const Request& r = requests[sent];
            nbd_completion_callback none{};
            cookies[sent] = imageRoom().nbd.aioPread(handle_, r.buffer, r.count, r.offset, none, 0);
            if (cookies[sent] < 0)
                failed = true;
            else
                ++sent;
        }
        if (done == sent) break;  // nothing in flight: only after a failed send
        if (await(cookies[done]) != 0) {
            failed = true;
            if (broken_) return -1;  // the rest will never come
        }
        ++done;
    }
    return failed ? -1 : 0;
}

int NbdLink::write(uint64_t offset, const void* buffer, size_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (size_t done = 0; done < count;) {
        if (broken_) return -1;
        size_t n = std::min(count - done, kMaxRequestBytes);
        nbd_completion_callback none{};
        if (await(imageRoom().nbd.aioPwrite(handle_, in + done, n, offset + done, none, 0)) != 0)
            return -1;
        done += n;
    }
    return 0;
}

int NbdLink::flush() {
    if (broken_) return -1;
    nbd_completion_callback none{};
    return await(imageRoom().nbd.aioFlush(handle_, none, 0));
}

}  // namespace platform::image

namespace platform::image::seams {

void setNbdProgressTimeout(std::chrono::milliseconds timeout) {
    imageRoom().nbdTimeout = timeout.count() > 0 ? timeout : kNbdTimeout;
}

void setNbdLibraryName(const std::string& name) {
    if (imageRoom().nbd.library != nullptr) dlclose(imageRoom().nbd.library);
    imageRoom().nbd = NbdCalls{};
    imageRoom().nbdLibrary = name.empty() ? kNbdLibrary : name;
}

}  // namespace platform::image::seams
