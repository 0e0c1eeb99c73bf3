// What the image room keeps for the whole process, in one record: the
// image files open, the lines noted for stderr, the libnbd calls once
// loaded, and the settings tests change through the seams. Inside the room
// only.
#pragma once

#include <libnbd.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::image {

class ImageFile;

constexpr const char* kNbdLibrary = "libnbd.so.0";
// A server that makes no progress for this long is given up: a request
// waiting on it fails as the disk's I/O error.
constexpr std::chrono::milliseconds kNbdTimeout = std::chrono::seconds(30);
constexpr const char* kQemuImg = "qemu-img";

// The libnbd calls this module makes, resolved from the shared library on
// first use. Declared through the header's own prototypes so that a
// mismatch with the installed library's interface fails to compile.
struct NbdCalls {
    bool tried = false;
    void* library = nullptr;
    decltype(&nbd_create) create = nullptr;
    decltype(&nbd_close) close = nullptr;
    decltype(&nbd_get_size) getSize = nullptr;
    // Every request goes out and is awaited through these, so that a wait
    // on the server has an end of its own.
    decltype(&nbd_aio_connect_socket) aioConnectSocket = nullptr;
    decltype(&nbd_aio_pread) aioPread = nullptr;
    decltype(&nbd_aio_pwrite) aioPwrite = nullptr;
    decltype(&nbd_aio_flush) aioFlush = nullptr;
    decltype(&nbd_aio_disconnect) aioDisconnect = nullptr;
    decltype(&nbd_aio_command_completed) aioCompleted = nullptr;
    decltype(&nbd_aio_get_fd) aioGetFd = nullptr;
    decltype(&nbd_aio_get_direction) aioGetDirection = nullptr;
    decltype(&nbd_aio_notify_read) aioNotifyRead = nullptr;
    decltype(&nbd_aio_notify_write) aioNotifyWrite = nullptr;
    decltype(&nbd_aio_is_ready) aioIsReady = nullptr;
    decltype(&nbd_aio_is_dead) aioIsDead = nullptr;
    decltype(&nbd_aio_is_closed) aioIsClosed = nullptr;
};

struct ImageRoom {
    // Several drives may sit on one image (one partition each). They must
    // share one open file description: a second description's lock would
    // conflict with the first, and two caches of one FAT would disagree.
    std::map<std::pair<dev_t, ino_t>, std::weak_ptr<ImageFile>> openImages;
    // The lines for stderr that ImageFile::takeNotes hands out.
    std::vector<std::string> notes;
    NbdCalls nbd;
    std::string nbdLibrary = kNbdLibrary;
    std::chrono::milliseconds nbdTimeout = kNbdTimeout;
    std::string qemuImg = kQemuImg;
};

ImageRoom& imageRoom();

}  // namespace platform::image
