// The disk of an image in any format but raw, served by qemu-nbd through
// NbdLink: every request is a round trip, so writes at consecutive offsets
// are gathered into larger requests, and a barrier sends them and has the
// server make them durable. Reads are meant to go through CachedReads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/image/Disk.h"
#include "platform/image/NbdLink.h"

namespace platform::image {

class ServedDisk : public Disk {
  public:
    // fd: the image file itself (the caller's), flushed by sync.
    ServedDisk(std::unique_ptr<NbdLink> link, int fd, bool readOnly)
        : link_(std::move(link)), fd_(fd), readOnly_(readOnly) {}
    // Sends what is gathered; the server lets go of the image.
    ~ServedDisk() override;

    uint64_t size() const override { return link_->size(); }
    int read(uint64_t offset, void* buffer, size_t count) override;
    int write(uint64_t offset, const void* buffer, size_t count) override;
    int barrier() override;
    int sync() override;
    bool readsInPlace() const override { return false; }
    bool writeFailed() const override { return writeFailed_; }
    // Reads every piece, all requests in flight at once: 0, or the DOS
    // read error when any failed. Refused while writes wait to be sent,
    // which the answer would miss: sending them here would leave their
    // failure to no one.
    int readMany(const std::vector<ReadPiece>& pieces) override;

  private:
    // Sends the gathered writes to the server.
    int sendGathered();
    std::unique_ptr<NbdLink> link_;
    int fd_;
    bool readOnly_;
    std::vector<uint8_t> gathered_;  // writes at consecutive offsets, not yet sent
    uint64_t gatheredAt_ = 0;
    bool unflushed_ = false;  // writes sent since the last barrier
    bool writeFailed_ = false;
};

}  // namespace platform::image
