// What a file is besides its bytes, as a drive keeps it and gives it back
// to a file made again.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Attributes.h"

namespace platform {

// What a file is besides its bytes: the names it goes by, its attribute
// byte and its time stamp. remove takes it from a folder file and undo gives
// it back to the file it makes again.
struct FileIdentity {
    std::string shortName;  // the 8.3 name, upper case
    // The long name in UTF-8 when the 8.3 name is not the whole name: an
    // image's long-name entries, or a host name that differs from shortName
    // (in its case too; the host's own bytes, which need not be UTF-8).
    // Empty otherwise.
    std::string longName;
    uint8_t attr = kAttrArchive;
    uint32_t time = 0;  // packed DOS date and time of the last write
    // What else the file's own kind of volume keeps of it, in that volume's
    // form (a host file's exact time and permissions; an image entry's
    // creation stamp and case bits). Only that kind of volume reads it.
    std::string detail;
};

// What a file made from an identity takes of it.
enum class Takes {
    timeOnly,   // the time stamp alone: a copy kept elsewhere
    everything  // long name, attribute byte and time stamp: the file again
};

}  // namespace platform
