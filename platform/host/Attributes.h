// The DOS attribute byte of a host entry: read from, and stored in, the
// user.DOSATTRIB extended attribute as Samba keeps it, or made up from the
// entry's kind and permissions where there is none.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace platform::host {

// The attribute byte of an entry: user.DOSATTRIB when it holds one (the
// directory bit still from the host), else 0x10 or 0x20 plus 0x01 when the
// owner may not write.
uint8_t attributeOf(int dirFd, const std::string& hostName, const struct stat& st);
uint8_t attributeOf(int dirFd, const char* hostName, mode_t mode);

// Decodes a user.DOSATTRIB value: "0x.." text (a NUL may follow) or Samba's
// binary form (a NUL, then a version and its info record). False when the
// value holds no attribute.
bool decodeDosAttrib(const std::string& value, uint8_t& attr);

// True when the entry has a user.DOSATTRIB attribute, whatever it holds.
bool hasDosAttrib(int dirFd, const std::string& hostName);
// Stores attr as user.DOSATTRIB on the open file fd in the text form
// as Samba writes it ("0x22"). Returns an errno (0 on success).
int writeDosAttrib(int fd, uint8_t attr);
}  // namespace platform::host
