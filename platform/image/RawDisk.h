// The disk of a raw image: the host file itself, read and written in place
// with pread and pwrite. The host's page cache keeps the write order for
// everyone who reads the file, so a barrier costs nothing.
#pragma once

#include <cstdint>

#include "platform/image/Disk.h"

namespace platform::image {

class RawDisk : public Disk {
  public:
    // fd stays the caller's. size: the bytes of the disk (a fixed VHD's
    // footer not counted); fileBytes: the host file's size when opened.
    RawDisk(int fd, uint64_t size, uint64_t fileBytes, bool readOnly)
        : fd_(fd), size_(size), fileBytes_(fileBytes), readOnly_(readOnly) {}

    uint64_t size() const override { return size_; }
    int read(uint64_t offset, void* buffer, size_t count) override;
    // The pieces' pages asked of the host's disk together, then read.
    int readMany(const std::vector<ReadPiece>& pieces) override;
    int write(uint64_t offset, const void* buffer, size_t count) override;
    int barrier() override;
    int sync() override;
    bool writeFailed() const override { return writeFailed_; }

  private:
    int fd_;
    uint64_t size_;
    uint64_t fileBytes_;
    bool readOnly_;
    bool writeFailed_ = false;
    bool sizeUnchecked_ = true;  // the file's size is looked at before the next write
    int writesSinceCheck_ = 0;
};

}  // namespace platform::image
