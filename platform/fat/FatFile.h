// An open file of a FAT volume.
//
// Reading follows the cluster chain one cluster at a time. Writing never
// touches a cluster the file's directory entry points to before the entry
// is switched: new data goes into clusters that nothing references, the FAT
// sectors of that chain are written, then the one directory sector with the
// new first cluster and size, and only then the clusters the file no longer
// uses are freed. A failure at any step so leaves at most lost clusters. An
// append that stays inside the last cluster writes only its unused tail; an
// append that needs a new cluster copies the file to a new chain first, as
// the first cluster and the size are the only things one sector can switch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Volume.h"
#include "platform/fat/FatFs.h"

namespace platform::fat {

class FatFile : public VolumeFile {
  public:
    // A file open for reading; entry is its directory entry.
    FatFile(std::shared_ptr<FatFs> fs, EntryRef ref, const uint8_t* entry);
    // A file open for writing: create (existing content replaced at close)
    // or append. Check error() afterwards.
    FatFile(std::shared_ptr<FatFs> fs, EntryRef ref, const uint8_t* entry, OpenMode mode);
    // Closes the file if the caller did not, as DOS does when a program ends.
    ~FatFile() override;

    // What a file made from an identity puts into its entry at the close
    // instead of the current time and the archive bit.
    struct Finish {
        uint32_t stamp = 0;
        bool everything = false;  // the attribute byte and the entry's detail too
        uint8_t attr = 0;
        std::string detail;  // the identity's detail when it came from an image
    };
    void finishWith(Finish finish) { finish_ = std::move(finish); }

    // 0, or the DOS error that kept the file from opening.
    int error() const { return failed_; }
    int read(void* buffer, size_t count, size_t& got) override;
    int write(const void* buffer, size_t count, size_t& put) override;
    int close() override;

  private:
    // Loads the old last cluster so that appended bytes join it.
    int startAppend();
    // Takes a free cluster for the buffer and links it to the new chain.
    int reserve();
    // Writes the full buffer to its cluster (or starts the copy of an append).
    int spill();
    // Copies the appended file's old clusters to the new chain.
    int relocate();
    // The close of a written file: the last cluster, then the switch.
    int finishWrite();
    // Writes the FAT, switches the entry to the new chain, frees the old one.
    int commitChain(uint64_t size);
    // Rewrites the file's directory entry with first cluster, size and stamp.
    int updateEntry(uint32_t first, uint64_t size);
    // Frees the new chain that no entry got to point at.
    void discardChain();

    std::shared_ptr<FatFs> fs_;
    EntryRef ref_;
    uint8_t packed_[11] = {};
    bool writing_ = false;
    bool append_ = false;
    bool closed_ = false;
    int failed_ = 0;
    uint32_t first_ = 0;  // the entry's first cluster when opened
    uint64_t size_ = 0;   // file size (what the entry says, plus what was written)
    uint64_t pos_ = 0;    // reading position
    std::vector<uint8_t> buf_;
    // Reading: which cluster of the file buf_ holds (-1: none yet).
    long bufIndex_ = -1;
    uint32_t bufCluster_ = 0;
    // Writing.
    size_t fill_ = 0;
    bool written_ = false;
    bool inPlace_ = false;  // append: buf_ is the old last cluster
    bool pending_ = false;  // chain_.back() is reserved for buf_, not written yet
    std::vector<uint32_t> oldChain_;
    std::vector<uint32_t> chain_;
    std::optional<Finish> finish_;
};

}  // namespace platform::fat
