// What the directory search delivers and what its caller reads of it: the
// records a drive fills in and the file services hand on.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// One result of the directory search.
struct SearchEntry {
    std::string name;  // 8.3 name, upper case, at most 12 characters
    uint8_t attr = 0;
    int32_t size = 0;  // low 32 bits of the size; sizeWide holds the whole
    int64_t sizeWide = 0;
    uint32_t time = 0;  // packed DOS date (high word) and time (low word)
};

// What the caller of a search reads of the entries it delivers. Names, and
// the whole entry of a directory other than "..", are always as in a full
// search. With
// `namesAndKinds` a file's attribute byte is 0x20 and its size and time are
// 0; with `sizes` its size and time are right and its attribute byte is 0x20.
// A walk that reads less asks the host less.
enum class SearchReads : uint8_t { namesAndKinds, sizes, everything };

// What a directory is on its drive, whatever path reaches it (the drive and
// its device and inode, or its first cluster on an image). Opaque: two are
// equal exactly when they name the same directory.
struct FolderIdentity {
    uint64_t volume = 0;
    uint64_t device = 0;
    uint64_t node = 0;
    // clang-tidy 14 takes the 0 inside the defaulted comparison for a null pointer.
    auto operator<=>(const FolderIdentity&) const = default;  // NOLINT(modernize-use-nullptr)
};

}  // namespace platform
