#include "platform/image/ImageRoom.h"

#include "platform/image/ImageFile.h"

namespace platform::image {
namespace {

ImageRoom gRoom;

}  // namespace

ImageRoom& imageRoom() {
    return gRoom;
}

void resetImageRoom() {
    // The files still open stay known (they are, whoever opened them), and
    // so does the library: a setting of the whole process (setNbdLibraryName).
    ImageRoom& r = gRoom;
    r.notes.clear();
    r.nbdTimeout = kNbdTimeout;
    r.qemuImg = kQemuImg;
}

}  // namespace platform::image
