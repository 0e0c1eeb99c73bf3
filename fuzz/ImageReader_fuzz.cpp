// libFuzzer target for the image reader: the input is the start of a disk
// image (boot sector, partition table, FATs, directories); the rest of the
// volume its boot sector claims reads as zeros. The image is opened, walked,
// read and changed a little. Any crash, hang or sanitizer report is a bug.
// Built with -DTORVENIL_FUZZ=ON (clang); run by tools/fuzz-images.sh.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ImageVolume.h"
#include "platform/fat/Bytes.h"
#include "platform/fat/ImageProbe.h"
#include "platform/image/NbdLink.h"

namespace {

constexpr uint64_t kMaxImageBytes = 64ull << 20;

// The volume size a bare boot sector claims, so that a short input still
// opens; partitioned inputs simply stay their own size.
uint64_t claimedBytes(const uint8_t* data, size_t size) {
    if (size < 36) return 0;
    uint64_t sectors = platform::fat::load16(data + 19);
    if (sectors == 0) sectors = platform::fat::load32(data + 32);
    return sectors * platform::fat::load16(data + 11);
}

std::string scratchPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/torvenil-fuzz-" +
           std::to_string(getpid()) + ".img";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratchPath();
    // The reader under test is ours: an input with another format's header
    // is refused at once instead of starting a qemu-nbd for it.
    static const bool noServer =
        (platform::image::seams::setNbdLibraryName("fuzzing-without-nbd"), true);
    (void)noServer;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    uint64_t claimed = claimedBytes(data, size);
    if (ok && claimed > size && claimed <= kMaxImageBytes)
        ok = ::ftruncate(fd, static_cast<off_t>(claimed)) == 0;
    ::close(fd);
    if (!ok) return 0;
    for (const char* suffix : {"", ":p2", ":p5"}) {
        std::string problem;
        auto volume = platform::openImageVolume(path + suffix, problem);
        if (!volume) continue;
        platform::fat::ProbeResult walk;
        platform::fat::probeVolume(*volume, walk, 2000, 8);
        std::unique_ptr<platform::VolumeFile> file;
        if (volume->open({"FUZZ.TXT"}, platform::OpenMode::create, file) == 0) {
            size_t put = 0;
            file->write("fuzz", 4, put);
            file->close();
        }
        volume->rename({"FUZZ.TXT"}, {"FUZZ2.TXT"});
        volume->remove({"FUZZ2.TXT"});
    }
    return 0;
}
