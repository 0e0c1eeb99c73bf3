#include "platform/ImageVolume.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/fat/BootSector.h"
#include "platform/fat/FatFs.h"
#include "platform/fat/FatVolume.h"
#include "platform/image/ImageFile.h"
#include "platform/image/ImagePath.h"
#include "platform/image/PartitionTable.h"
#include "platform/image/QemuImg.h"

namespace platform {
namespace {

using namespace platform::fat;
using namespace platform::image;

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A path that names a file as it stands has no suffixes, whatever it ends in.
ImagePath imagePathOf(const std::string& hostPath) {
    if (isRegularFile(hostPath)) return ImagePath{hostPath, 0, false};
    return splitImageSuffixes(hostPath);
}

// True when sector looks like it was meant as a FAT boot sector (a jump, or
// the file system name where FAT12/16 or FAT32 keep it), so that its faults
// are worth reporting as such rather than as a missing partition table.
bool meantAsBootSector(const uint8_t* sector) {
    auto named = [&](size_t at) { return std::memcmp(sector + at, "FAT", 3) == 0; };
    return sector[0] == 0xEB || sector[0] == 0xE9 || named(54) || named(82);
}

// Finds the volume on the raw disk: the bare volume, or the chosen
// partition. Fills base, geometry and the partition's number (0 for a bare
// volume); false with problem set.
bool findVolume(const VolumeWindow& whole, int partition, uint64_t& base, Geometry& g, int& found,
                std::string& problem) {
    uint8_t boot[kBootSectorBytes];
    if (whole.read(0, boot, sizeof boot) != 0) {
        problem = "cannot read the first sector";
        return false;
    }
    std::string bareProblem;
    if (readBootSector(boot, whole.length(), g, bareProblem)) {
        if (partition == 0) return true;
        problem =
            "a FAT volume without a partition table has no partition " + std::to_string(partition);
        return false;
    }
    PartitionLayout layout;
    Partition chosen;
    if (!readPartitions(whole, layout, problem) ||
        !choosePartition(layout, partition, whole.length(), chosen, problem)) {
        if (meantAsBootSector(boot)) problem = "not a usable FAT volume: " + bareProblem;
        return false;
    }
    base = chosen.firstSector * layout.sectorBytes;
    found = chosen.number;
    if (whole.read(base, boot, sizeof boot) != 0 ||
        !readBootSector(boot, chosen.sectorCount * layout.sectorBytes, g, bareProblem)) {
        problem = "partition " + std::to_string(chosen.number) +
                  " is not a usable FAT volume: " + bareProblem;
        return false;
    }
    return true;
}

constexpr const char* kFatTypeNames[] = {"FAT12", "FAT16", "FAT32"};

}  // namespace

std::unique_ptr<Volume> openImageVolume(const std::string& hostPath, std::string& problem,
                                        ImageFacts* facts, const ImageTakeBack& takeBack) {
    ImagePath where = imagePathOf(hostPath);
    std::shared_ptr<ImageFile> file = ImageFile::open(
        where.file, where.readOnly, problem,
        TakeBack{takeBack.snapshot, takeBack.overlay, takeBack.dryRun, takeBack.quiet});
    if (!file) return nullptr;
    VolumeWindow whole(file, 0, file->size(), true);
    uint64_t base = 0;
    Geometry g;
    int partition = 0;
    std::string why;
    if (!findVolume(whole, where.partition, base, g, partition, why)) {
        problem = where.file + ": " + why;
        return nullptr;
    }
    auto disk = std::make_unique<VolumeWindow>(file, base, g.volumeBytes, where.readOnly);
    if (!disk->claim()) {
        problem = hostPath + ": this volume is already mapped to another drive letter";
        return nullptr;
    }
    if (facts) {
        *facts = ImageFacts{where.file,
                            file->containerName(),
                            partition,
                            kFatTypeNames[static_cast<size_t>(g.type)],
                            g.volumeBytes,
                            disk->readOnly(),
                            takeBack.snapshot && !where.readOnly,
                            takeBack.overlay.empty() ? "" : absoluteImagePath(takeBack.overlay)};
    }
    auto fs = std::make_shared<FatFs>(std::move(disk), g);
    fs->nameImage(hostPath);
    // Still usable: the user may want to see what is there before a check.
    if (fs->foundDirty() && !takeBack.quiet)
        std::fprintf(stderr,
                     "torvenil: %s: the volume is marked as not shut down cleanly: check it "
                     "with fsck.fat\n",
                     hostPath.c_str());
    return std::make_unique<FatVolume>(std::move(fs), partition);
}

void beginImageSession() {
    ImageFile::beginSession();
}

std::vector<std::string> takeImageNotes() {
    return ImageFile::takeNotes();
}

void resetImageDrives() {
    image::resetImageRoom();
}

}  // namespace platform
