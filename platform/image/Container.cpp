#include "platform/image/Container.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/base/LittleEndian.h"

namespace platform::image {
namespace {

constexpr uint32_t kVdiSignature = 0xBEDA107F;
constexpr size_t kVdiSignatureOffset = 64;
constexpr size_t kQcowVersionOffset = 4;   // big-endian
constexpr size_t kVhdDiskTypeOffset = 60;  // big-endian
constexpr uint32_t kVhdFixed = 2;
constexpr uint32_t kVhdDynamic = 3;
constexpr uint32_t kVhdDifferencing = 4;
// A VMDK sparse extent whose grains are compressed (streamOptimized, and
// the hosted format's compressed variant) takes new grains only at its end.
constexpr size_t kVmdkFlagsOffset = 8;
constexpr uint32_t kVmdkCompressedGrains = 1u << 16;

// Magic bytes at offset 0 and the format they announce.
struct Magic {
    std::string_view bytes;
    const char* format;
    const char* name;
};
constexpr Magic kMagics[] = {
    {"KDMV", "vmdk", "VMDK image"},
    {"COWD", "vmdk", "VMDK image"},
    {"# Disk DescriptorFile", "vmdk", "VMDK image"},
    {"vhdxfile", "vhdx", "VHDX image"},
};

bool startsWith(const uint8_t* bytes, std::string_view magic) {
    return std::memcmp(bytes, magic.data(), magic.size()) == 0;
}

// A file that begins with a VHD footer: a dynamic VHD keeps a copy there.
bool identifyVhdHead(const uint8_t* head, uint64_t fileBytes, ContainerInfo& out,
                     std::string& problem) {
    switch (load32be(head + kVhdDiskTypeOffset)) {
        case kVhdDynamic:
            out = {"vpc", "dynamic VHD image", 0};
            return true;
        case kVhdDifferencing:
            // QEMU's VHD driver does not follow a parent: it would show the
            // child's own blocks with zeros in between, a disk that was never
            // there.
            problem =
                "a differencing VHD image; its parent cannot be followed, merge the two into one"
                " disk first (for example with VBoxManage clonemedium)";
            return false;
        case kVhdFixed:
            problem = fileBytes == kContainerProbeBytes
                          ? "only the footer of a fixed-size VHD image, with no disk data"
                          : "a fixed-size VHD image with a copy of its footer at the start, where"
                            " its disk data should begin";
            return false;
        default:
            problem = "a VHD image of an unknown disk type";
            return false;
    }
}

}  // namespace

bool identifyContainer(const uint8_t* head, const uint8_t* tail, uint64_t fileBytes,
                       ContainerInfo& out, std::string& problem) {
    // A VMDK descriptor is a short text file naming the files of the disk.
    if (fileBytes < kContainerProbeBytes && !startsWith(head, "# Disk DescriptorFile")) {
        problem = "too small to be a disk image";
        return false;
    }
    if (startsWith(head, "QFI\xfb")) {
        bool old = load32be(head + kQcowVersionOffset) == 1;
        out =
            old ? ContainerInfo{"qcow", "qcow image", 0} : ContainerInfo{"qcow2", "qcow2 image", 0};
        return true;
    }
    for (const Magic& m : kMagics) {
        if (startsWith(head, m.bytes)) {
            out = {m.format, m.name, 0};
            if (startsWith(head, "KDMV")) {
                out.appendOnly = (load32(head + kVmdkFlagsOffset) & kVmdkCompressedGrains) != 0;
            } else if (startsWith(head, "# Disk DescriptorFile")) {
                std::string_view text(reinterpret_cast<const char*>(head),
                                      std::min<uint64_t>(fileBytes, kContainerProbeBytes));
                out.appendOnly = text.find("createType=\"streamOptimized\"") != text.npos;
            }
            return true;
        }
    }
    if (load32(head + kVdiSignatureOffset) == kVdiSignature) {
        out = {"vdi", "VirtualBox VDI image", 0};
        return true;
    }
    if (startsWith(head, "conectix")) return identifyVhdHead(head, fileBytes, out, problem);
    out = ContainerInfo{"raw", "raw disk image", fileBytes};
    if (startsWith(tail, "conectix")) {
        if (load32be(tail + kVhdDiskTypeOffset) != kVhdFixed) {
            problem =
                "a damaged VHD image (its footer names a dynamic disk, whose header copy at"
                " the start is missing)";
            return false;
        }
        out = {"raw", "fixed-size VHD", fileBytes - kContainerProbeBytes};
    }
    return true;
}

}  // namespace platform::image
