/*
 * Decides whether an image file can be read in place as a raw disk, and how many of its bytes are
 * disk data. findRawDisk probes the first and last 512 bytes: a known signature at the front
 * refuses the file, while a VHD footer at the back either shortens the length or refuses it. The
 * length counts only when the result is true.
 */
#include "platform/fat/Container.h"

#include <cstring>
#include <string_view>

#include "platform/fat/Bytes.h"

namespace platform::fat {
namespace {

// Also the size of a VHD footer, so the tail probe holds exactly the footer.
constexpr size_t kProbeBytes = 512;
constexpr uint32_t kVdiSignature = 0xBEDA107F;
constexpr size_t kVdiSignatureOffset = 64;
constexpr size_t kVhdDiskTypeOffset = 60;  // big-endian
constexpr uint32_t kVhdFixed = 2;
constexpr uint32_t kVhdDynamic = 3;
constexpr uint32_t kVhdDifferencing = 4;

// Magic bytes at offset 0 and the format they announce.
struct Magic {
    std::string_view bytes;
    std::string_view format;
};
constexpr Magic kMagics[] = {
    {"QFI\xfb", "a qcow2 image"},
    {"KDMV", "a VMDK image"},
    {"COWD", "a VMDK image"},
    {"# Disk DescriptorFile", "a VMDK descriptor"},
    {"vhdxfile", "a VHDX image"},
    {"conectix", "a dynamic VHD image"},  // dynamic VHDs repeat the footer at the start
};

bool startsWith(const uint8_t* bytes, std::string_view magic) {
    return std::memcmp(bytes, magic.data(), magic.size()) == 0;
}

std::string refusal(const std::string& name, std::string_view format) {
    return name + ": " + std::string(format) +
           " cannot be used directly; convert it to a raw image first, for example with"
           " qemu-img convert -O raw " +
           name + " disk.img";
}

}  // namespace

bool findRawDisk(const ImageFile& file, const std::string& name, uint64_t& length,
                 std::string& problem) {
    uint8_t head[kProbeBytes];
    uint8_t tail[kProbeBytes];
    // The size test comes first because size() - kProbeBytes would wrap on a shorter file. A
    // failed read gives the same message.
    if (file.size() < kProbeBytes || file.read(0, head, kProbeBytes) != 0 ||
        file.read(file.size() - kProbeBytes, tail, kProbeBytes) != 0) {
        problem = name + ": too small to be a disk image";
        return false;
    }
    for (const Magic& m : kMagics) {
        if (startsWith(head, m.bytes)) {
            // Differencing VHDs carry the same leading copy as dynamic ones; only the type field
            // tells them apart.
            if (m.bytes == "conectix" && load32be(head + kVhdDiskTypeOffset) == kVhdDifferencing)
                problem = refusal(name, "a differencing VHD image");
            else
                problem = refusal(name, m.format);
            return false;
        }
    }
    // This signature lies at offset 64, so the table of leading magics cannot hold it.
    if (load32(head + kVdiSignatureOffset) == kVdiSignature) {
        problem = refusal(name, "a VirtualBox VDI image");
        return false;
    }
    length = file.size();
    if (startsWith(tail, "conectix")) {
        uint32_t type = load32be(tail + kVhdDiskTypeOffset);
        if (type != kVhdFixed) {
            problem = refusal(name, type == kVhdDynamic        ? "a dynamic VHD image"
                                    : type == kVhdDifferencing ? "a differencing VHD image"
                                                               : "a VHD image of unknown type");
            return false;
        }
        // The footer is not disk data: a file of 10486272 bytes holds a disk of 10485760.
        length -= kProbeBytes;
    }
    return true;
}

}  // namespace platform::fat
