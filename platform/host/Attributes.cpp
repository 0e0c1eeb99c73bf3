#include "platform/host/Attributes.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/LittleEndian.h"
#include "platform/host/HostState.h"

namespace platform::host {

namespace {

// getxattrat(2) (Linux 6.13) reads an attribute relative to a directory
// descriptor in one call; older kernels answer ENOSYS and the entry is then
// reached through /proc/self/fd, which costs a path walk per entry.
constexpr long kGetxattratCall = 464;
struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};
constexpr const char* kDosAttribName = "user.DOSATTRIB";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Samba's NDR record: a NUL-terminated hex text (empty in the binary form),
// padding to 2, the version, the union level, padding to 4, then the info
// record whose attribute is its first field (version 1 and 0xFFFF) or its
// second, after the flags (versions 2 to 5).
bool decodeSambaBinary(const std::string& v, uint8_t& attr) {
    size_t nul = v.find('\0');
    if (nul == std::string::npos) return false;
    size_t at = (nul + 2) & ~size_t{1};
    if (at + 4 > v.size()) return false;
    uint32_t version = load16(v, at);
    if (load16(v, at + 2) != version) return false;
    at = (at + 4 + 3) & ~size_t{3};
    bool attribFirst = version == 1 || version == 0xFFFF;
    if (!attribFirst && (version < 2 || version > 5)) return false;
    size_t attribAt = attribFirst ? at : at + 4;
    if (attribAt + 4 > v.size()) return false;
    if (version >= 3 && !attribFirst && (load32(v, at) & 0x1) == 0) return false;
    attr = static_cast<uint8_t>(load32(v, attribAt));
    return true;
}

ssize_t readDosAttrib(int dirFd, const char* hostName, char* value, size_t size) {
    if (!noGetxattrat()) {
        XattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
        long got = ::syscall(kGetxattratCall, dirFd, hostName, AT_SYMLINK_NOFOLLOW, kDosAttribName,
                             &args, sizeof args);
        if (got >= 0 || errno != ENOSYS) return got;
        noteNoGetxattrat();
    }
    char path[64 + 256];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dirFd, hostName);
    return ::lgetxattr(path, kDosAttribName, value, size);
}

}  // namespace

bool decodeDosAttrib(const std::string& value, uint8_t& attr) {
    if (value.size() >= 3 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        uint32_t v = 0;
        size_t i = 2;
        for (; i < value.size() && hexValue(value[i]) >= 0; ++i) {
            v = (v << 4 | static_cast<uint32_t>(hexValue(value[i]))) & 0xFFFFFF;
        }
        if (i == 2 || (i < value.size() && value[i] != '\0')) return false;
        attr = static_cast<uint8_t>(v);
        return true;
    }
    if (!value.empty() && value[0] == '\0') return decodeSambaBinary(value, attr);
    return false;
}

uint8_t attributeOf(int dirFd, const char* hostName, mode_t mode) {
    bool isDir = S_ISDIR(mode);
    char value[256];
    ssize_t got = readDosAttrib(dirFd, hostName, value, sizeof value);
    uint8_t attr = 0;
    if (got > 0 && decodeDosAttrib(std::string(value, static_cast<size_t>(got)), attr)) {
        return static_cast<uint8_t>((attr & ~0x10) | (isDir ? 0x10 : 0));
    }
    attr = isDir ? 0x10 : 0x20;
    if ((mode & S_IWUSR) == 0) attr |= 0x01;
    return attr;
}

uint8_t attributeOf(int dirFd, const std::string& hostName, const struct stat& st) {
    return attributeOf(dirFd, hostName.c_str(), st.st_mode);
}

bool hasDosAttrib(int dirFd, const std::string& hostName) {
    char value[256];
    return readDosAttrib(dirFd, hostName.c_str(), value, sizeof value) >= 0;
}

int writeDosAttrib(int fd, uint8_t attr) {
    char text[8];
    int n = std::snprintf(text, sizeof text, "0x%x", attr);
    return ::fsetxattr(fd, kDosAttribName, text, static_cast<size_t>(n), 0) == 0 ? 0 : errno;
}
}  // namespace platform::host
