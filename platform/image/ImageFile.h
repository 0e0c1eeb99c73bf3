// The host file behind an image drive: opened once per process however many
// drives use it, locked against other programs, and the disk it holds. A
// raw disk is read in place (RawDisk); any other format is served by QEMU's
// block layer (ServedDisk, read through CachedReads). A VolumeWindow is the
// window of one volume inside the disk (the whole disk or a partition).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/image/Disk.h"

namespace platform::image {

class FaultDisk;

// How a session on the image can be taken back as a whole, besides opening it.
struct TakeBack {
    bool snapshot = false;  // a writable qcow2 gets an internal snapshot first
    std::string overlay;    // the new qcow2 that takes the writes; the image is only read
    bool dryRun = false;    // every check, but neither is made (--drives)
    bool quiet = false;     // the check before a run, which says what the image says
};

class ImageFile {
  public:
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Opens and locks path, or joins this process's earlier opening of the
    // same file. A file the user may not write is opened read-only. Returns
    // nullptr with problem set when the file is missing, not a regular file,
    // in a format that cannot be opened, in use by another program, or
    // already open in the other mode.
    static std::shared_ptr<ImageFile> open(const std::string& path, bool readOnly,
                                           std::string& problem, const TakeBack& takeBack = {});
    // From now on the images open are a session's: what a take-back made is
    // kept when the session ends (a snapshot only when the session wrote),
    // and the lines saying how to take it back are noted. Before this call
    // the session has not started, and closing an image removes what was made.
    static void beginSession();
    // The lines for stderr noted since the last call: the snapshots taken,
    // and, once the images are closed, how to take a session back.
    static std::vector<std::string> takeNotes();

    bool readOnly() const { return readOnly_; }
    // QEMU's name of the container format: "raw", "qcow2", "vdi", ...
    const char* format() const { return format_; }
    // The container as --drives names it: "raw disk image", "qcow2 image" ...
    const char* containerName() const { return containerName_; }
    // The disk the file holds (a fixed VHD's footer and a sparse format's
    // own structures not part of it), as long as the file is open. Each
    // write is one diskWrite step of the fault seam.
    Disk* disk() const;
    uint64_t size() const { return disk()->size(); }
    // True when the volume starting at offset was not yet claimed by a drive.
    bool claim(uint64_t offset) { return claimed_.insert(offset).second; }
    void release(uint64_t offset) { claimed_.erase(offset); }

  private:
    ImageFile(int fd, bool readOnly);
    // open with an overlay: checks the image, makes the overlay and opens that.
    static std::shared_ptr<ImageFile> openUnderOverlay(const std::string& path,
                                                       const std::string& overlay, bool readOnly,
                                                       std::string& problem);
    // The lines closing leaves, and what it removes.
    void closeTakeBack();
    int fd_;
    std::shared_ptr<FaultDisk> disk_;
    const char* format_ = "raw";
    const char* containerName_ = "raw disk image";
    bool readOnly_;
    bool forcedReadOnly_ = false;  // read-only because the file may not be written
    std::set<uint64_t> claimed_;
    std::string path_;      // as opened
    std::string snapshot_;  // the snapshot taken at open
    std::string overlay_;   // the overlay written instead of original_
    std::string original_;  // the image under the overlay
    int originalFd_ = -1;   // holds the flock on original_
    bool madeOverlay_ = false;
    bool wrote_ = false;      // a write was sent on its way
    bool inSession_ = false;  // opened for a session that started
};

// The test reset of the room: the notes dropped, the settings of the seams
// back to their start. The image files still open stay known.
void resetImageRoom();

}  // namespace platform::image
