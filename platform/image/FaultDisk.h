// A disk whose every write is one diskWrite step of the fault seam: a step
// made to fail is the disk's write error, and the write never reaches the
// disk beneath. Whatever the disk, the image file's or a test's.
#pragma once

#include <memory>

#include "platform/image/Disk.h"

namespace platform::image {

class FaultDisk : public Disk {
  public:
    explicit FaultDisk(std::shared_ptr<Disk> disk) : disk_(std::move(disk)) {}

    uint64_t size() const override { return disk_->size(); }
    int read(uint64_t offset, void* buffer, size_t count) override {
        return disk_->read(offset, buffer, count);
    }
    int write(uint64_t offset, const void* buffer, size_t count) override;
    int barrier() override { return disk_->barrier(); }
    void willRead(uint64_t offset, size_t count) override { disk_->willRead(offset, count); }
    bool readsInPlace() const override { return disk_->readsInPlace(); }
    int sync() override { return disk_->sync(); }
    bool writeFailed() const override { return failed_ || disk_->writeFailed(); }
    // True once a write went on to the disk beneath.
    bool wrote() const { return wrote_; }

  private:
    std::shared_ptr<Disk> disk_;
    bool failed_ = false;
    bool wrote_ = false;
};

}  // namespace platform::image
