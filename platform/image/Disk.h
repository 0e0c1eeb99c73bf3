// The bytes of a disk, as the FAT code reads and writes them: a raw image
// file read in place, a served image reached through qemu-nbd, a byte
// vector for tests, or any of them behind a wrapper. Offsets are bytes from
// the start of the disk; every call reports a DOS error number or 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::image {

// One read of several: count bytes at offset into buffer.
struct ReadPiece {
    uint64_t offset;
    void* buffer;
    size_t count;
};

class Disk {
  public:
    Disk() = default;
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;
    virtual ~Disk() = default;

    // Bytes of the disk.
    virtual uint64_t size() const = 0;
    // Reads exactly count bytes at offset: 0, or the DOS read error (also
    // for bytes past the end).
    virtual int read(uint64_t offset, void* buffer, size_t count) = 0;
    // Reads every piece, as many in flight at once as the disk allows: 0,
    // or the DOS read error when any failed.
    virtual int readMany(const std::vector<ReadPiece>& pieces) {
        for (const ReadPiece& p : pieces) {
            if (int err = read(p.offset, p.buffer, p.count); err != 0) return err;
        }
        return 0;
    }
    // Writes count bytes at offset: 0, or the DOS write error (also past
    // the end). What is written is seen by every later read at once.
    virtual int write(uint64_t offset, const void* buffer, size_t count) = 0;
    // Every write made so far reaches the disk before any later one: the
    // point between the steps of the write order.
    virtual int barrier() = 0;
    // [offset, offset + count) is about to be read (the clusters of a
    // directory a walk lists soon): a disk may start fetching it. Nothing
    // is read or reported here; ranges off the disk are ignored.
    virtual void willRead(uint64_t offset, size_t count) {
        (void)offset;
        (void)count;
    }
    // True when a read costs no round trip (the host file read in place),
    // so that nothing is gained by announcing reads or gathering them.
    virtual bool readsInPlace() const { return true; }
    // barrier, and the disk forced onto the host's storage: for the rare
    // point where a copy of a file outside the image is deleted.
    virtual int sync() { return barrier(); }
    // True once a write or barrier failed: the disk may hold part of what
    // was meant, so its volumes stay marked as not clean.
    virtual bool writeFailed() const = 0;
};

}  // namespace platform::image
