#include "platform/fat/NbdLink.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libnbd.h>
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
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::fat {
namespace {

// The libnbd calls this module makes, resolved from the shared library on
// first use. Declared through the header's own prototypes so that a
// mismatch with the installed library's interface fails to compile.
struct NbdCalls {
    bool tried = false;
    void* library = nullptr;
    decltype(&nbd_create) create = nullptr;
    decltype(&nbd_close) close = nullptr;
    decltype(&nbd_connect_socket) connectSocket = nullptr;
    decltype(&nbd_get_size) getSize = nullptr;
    decltype(&nbd_pread) pread = nullptr;
    decltype(&nbd_pwrite) pwrite = nullptr;
    decltype(&nbd_flush) flush = nullptr;
    decltype(&nbd_shutdown) shutdown = nullptr;
    // The calls of a batch of reads in flight at once; a library without
    // them reads a batch one request after another.
    decltype(&nbd_aio_pread) aioPread = nullptr;
    decltype(&nbd_aio_command_completed) aioCompleted = nullptr;
    decltype(&nbd_poll) poll = nullptr;
};
NbdCalls nbd;
std::string libraryName = "libnbd.so.0";

template <typename F>
bool resolve(F& slot, const char* symbol) {
    slot = reinterpret_cast<F>(dlsym(nbd.library, symbol));
    return slot != nullptr;
}

bool loadLibnbd() {
    if (nbd.tried) return nbd.library != nullptr;
    nbd.tried = true;
    nbd.library = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (nbd.library == nullptr) return false;
    bool all = resolve(nbd.create, "nbd_create") && resolve(nbd.close, "nbd_close") &&
               resolve(nbd.connectSocket, "nbd_connect_socket") &&
               resolve(nbd.getSize, "nbd_get_size") && resolve(nbd.pread, "nbd_pread") &&
               resolve(nbd.pwrite, "nbd_pwrite") && resolve(nbd.flush, "nbd_flush") &&
               resolve(nbd.shutdown, "nbd_shutdown");
    if (!all) {
        dlclose(nbd.library);
        nbd.library = nullptr;
        return false;
    }
    if (!(resolve(nbd.aioPread, "nbd_aio_pread") &&
          resolve(nbd.aioCompleted, "nbd_aio_command_completed") && resolve(nbd.poll, "nbd_poll")))
        nbd.aioPread = nullptr;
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

// qemu reads "name:rest" as a protocol when no slash comes before the colon;
// an absolute path always has one.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> cwd(4096);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return "./" + path;
    return std::string(cwd.data()) + "/" + path;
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
    ::setpgid(0, 0);  // a Ctrl-C typed at Torvenil is not the server's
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

// Waits for the server to end; one that does not end within a generous
// time after its client went is ended.
void reap(pid_t pid) {
    using namespace std::chrono;
    auto deadline = steady_clock::now() + seconds(30);
    while (true) {
        int status = 0;
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR)) return;
        if (steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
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
    plan.args.push_back(absolutePath(path));
    int listening = -1, client = -1;
    if (!makeSocketPair(listening, client)) {
        problem = std::string("cannot make a socket for qemu-nbd: ") + std::strerror(errno);
        return nullptr;
    }
    int errors = ::memfd_create("qemu-nbd-errors", MFD_CLOEXEC);
    pid_t pid = errors >= 0 ? spawnServer(plan, listening, errors) : -1;
    ::close(listening);
    nbd_handle* h = pid > 0 ? nbd.create() : nullptr;
    // The handle owns the client socket from here on, even when the
    // handshake fails.
    bool connected = h != nullptr && nbd.connectSocket(h, client) == 0;
    if (h == nullptr) ::close(client);
    int64_t size = connected ? nbd.getSize(h) : -1;
    if (size < 0) {
        if (h != nullptr) nbd.close(h);
        if (pid > 0) reap(pid);
        problem = pid > 0 ? serverProblem(errors) : "cannot start qemu-nbd";
        if (errors >= 0) ::close(errors);
        return nullptr;
    }
    ::close(errors);  // later complaints of the server go nowhere
    return std::unique_ptr<NbdLink>(new NbdLink(h, pid, static_cast<uint64_t>(size)));
}

NbdLink::~NbdLink() {
    nbd.shutdown(handle_, 0);
    nbd.close(handle_);
    reap(server_);
}

int NbdLink::read(uint64_t offset, void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t done = 0; done < count;) {
        size_t n = std::min(count - done, kMaxRequestBytes);
        if (nbd.pread(handle_, out + done, n, offset + done, 0) != 0) return -1;
        done += n;
    }
    return 0;
}

int NbdLink::readMany(const std::vector<ReadPiece>& pieces) {
    if (nbd.aioPread == nullptr) {
        for (const ReadPiece& p : pieces) {
            if (read(p.offset, p.buffer, p.count) != 0) return -1;
        }
        return 0;
    }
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
            cookies[sent] = nbd.aioPread(handle_, r.buffer, r.count, r.offset, none, 0);
            if (cookies[sent] < 0)
                failed = true;
            else
                ++sent;
        }
        if (done == sent) break;  // nothing in flight: only after a failed send
        int state = nbd.aioCompleted(handle_, static_cast<uint64_t>(cookies[done]));
        if (state == 0) {
            if (nbd.poll(handle_, -1) < 0) return -1;  // the link is gone
            continue;
        }
        if (state < 0) failed = true;
        ++done;
    }
    return failed ? -1 : 0;
}

int NbdLink::write(uint64_t offset, const void* buffer, size_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (size_t done = 0; done < count;) {
        size_t n = std::min(count - done, kMaxRequestBytes);
        if (nbd.pwrite(handle_, in + done, n, offset + done, 0) != 0) return -1;
        done += n;
    }
    return 0;
}

int NbdLink::flush() {
    return nbd.flush(handle_, 0) == 0 ? 0 : -1;
}

}  // namespace platform::fat

namespace platform::fat::seams {

void setNbdLibraryName(const std::string& name) {
    if (nbd.library != nullptr) dlclose(nbd.library);
    nbd = NbdCalls{};
    libraryName = name.empty() ? "libnbd.so.0" : name;
}

}  // namespace platform::fat::seams
