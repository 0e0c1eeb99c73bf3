/*
 * Gives the size of the running executable, asked of the host on each call unless a fixed size set
 * in gBase takes its place.
 */
#include "platform/base/Self.h"

#include <sys/stat.h>

#include <optional>

#include "platform/base/Internal.h"
#include "platform/base/Record.h"
#include "platform/base/TestSeams.h"

namespace platform {

int64_t ownProgramSize() {
    if (gBase.fixedProgramSize) return *gBase.fixedProgramSize;
    struct stat info {};
    // stat follows the link, so the size is the executable's own, not the link's.
    if (::stat("/proc/self/exe", &info) != 0) return 0;
    return static_cast<int64_t>(info.st_size);
}

namespace internal {
void resetProgramSize() {
    gBase.fixedProgramSize.reset();
}
}  // namespace internal

}  // namespace platform

namespace platform::seams {
void fixProgramSize(std::optional<int64_t> bytes) {
    gBase.fixedProgramSize = bytes;
}
}  // namespace platform::seams
