// A disk held in a byte vector, for tests of the FAT code that need no file:
// reads and writes go straight to the bytes, and nothing ever fails but a
// reach past the end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/base/DosErrors.h"
#include "platform/image/Disk.h"

namespace platform::image {

class MemoryDisk : public Disk {
  public:
    explicit MemoryDisk(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    uint64_t size() const override { return bytes_.size(); }
    int read(uint64_t offset, void* buffer, size_t count) override {
        if (offset > size() || count > size() - offset) return kErrDiskRead;
        std::copy_n(bytes_.begin() + static_cast<long>(offset), count,
                    static_cast<uint8_t*>(buffer));
        return 0;
    }
    int write(uint64_t offset, const void* buffer, size_t count) override {
        if (offset > size() || count > size() - offset) {
            failed_ = true;
            return kErrDiskWrite;
        }
        const auto* in = static_cast<const uint8_t*>(buffer);
        std::copy_n(in, count, bytes_.begin() + static_cast<long>(offset));
        return 0;
    }
    int barrier() override { return 0; }
    bool writeFailed() const override { return failed_; }

  private:
    std::vector<uint8_t> bytes_;
    bool failed_ = false;
};

}  // namespace platform::image
