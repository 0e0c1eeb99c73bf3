// A disk image in a format other than raw, reached through QEMU's block
// layer: a qemu-nbd child serves the one image on a socket only this process
// knows, and libnbd (loaded when first needed, so that raw images and host
// directories work without it) carries the reads and writes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/Disk.h"

struct nbd_handle;

namespace platform::image {

class NbdLink {
  public:
    // Starts qemu-nbd on path with format (a qemu format name: qcow2, vdi,
    // vmdk, vpc, vhdx) and connects to it. Returns nullptr with problem set
    // (without the file name) when qemu-nbd or libnbd is missing, the image
    // is in use, or the server refuses it.
    static std::unique_ptr<NbdLink> start(const std::string& path, const char* format,
                                          bool readOnly, std::string& problem);
    // Disconnects; the server flushes the image, drops its locks and ends
    // before this returns. One that does not end within the progress
    // timeout, or is stopped, is ended (SIGTERM, then SIGKILL).
    ~NbdLink();
    NbdLink(const NbdLink&) = delete;
    NbdLink& operator=(const NbdLink&) = delete;

    uint64_t size() const { return size_; }
    pid_t serverPid() const { return server_; }
    // 0 on success, -1 on any failure. A request the server makes no
    // progress on for the progress timeout (30 s), or one a Ctrl-Break
    // interrupts, fails, and the link is given up: the server is ended and
    // every later request fails at once.
    int read(uint64_t offset, void* buffer, size_t count);
    int write(uint64_t offset, const void* buffer, size_t count);
    // Reads every piece, the requests all in flight together: 0 when every
    // piece was read, -1 when any failed.
    using ReadPiece = image::ReadPiece;
    int readMany(const std::vector<ReadPiece>& pieces);
    // Asks the server to make every write so far durable in the image.
    int flush();

  private:
    NbdLink(nbd_handle* handle, pid_t server, uint64_t size)
        : handle_(handle), server_(server), size_(size) {}
    // Waits for the request of cookie (-1: it could not be sent): 0 when it
    // succeeded, -1 when it failed.
    int await(int64_t cookie);
    // Stops using the server and ends it.
    void giveUp();
    nbd_handle* handle_;
    pid_t server_;
    uint64_t size_;
    bool broken_ = false;  // given up: nothing more is sent
};

}  // namespace platform::image

namespace platform::image::seams {

// Loads libnbd under another file name from now on ("" restores the real
// one), so that a test can see the refusal a missing library gives. A
// setting of the whole process: resetMachine keeps it, as the fuzz targets
// set it once for every run.
void setNbdLibraryName(const std::string& name);

// How long a request may wait on a server that makes no progress before it
// fails (0 restores the 30 s), so that a test need not wait that long.
void setNbdProgressTimeout(std::chrono::milliseconds timeout);

}  // namespace platform::image::seams
