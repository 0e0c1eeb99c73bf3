/*
 * Turns a host errno into a DOS error number in two stages. An errno with a clear DOS meaning
 * decides alone, whatever the step; for the rest the kind of step chooses between a read and a
 * write failure.
 */
#include "platform/base/HostErrors.h"

#include <cerrno>

#include "platform/base/DosErrors.h"

namespace platform {

int dosErrorFor(int hostErrno, seams::FileStep kind) {
    using seams::FileStep;
    switch (hostErrno) {
        case ENOENT:
        case ELOOP:  // a symbolic link is invisible: as if nothing were there
            return kErrFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
            return kErrPathNotFound;
        case EMFILE:
        case ENFILE:
            return kErrTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
        case ETXTBSY:
        case EBUSY:
        case ENOTEMPTY:
            return kErrAccessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kErrDiskWrite;
        default:
            break;
    }
    // EIO, for example, gets here: it gives 100 from a read and 101 from a write or close.
    switch (kind) {
        case FileStep::read:
        case FileStep::open:
        case FileStep::search:
            return kErrDiskRead;
        default:
            return kErrDiskWrite;
    }
}

}  // namespace platform
