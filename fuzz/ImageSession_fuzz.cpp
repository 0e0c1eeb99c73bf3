// Fuzz target: a whole session on a FAT disk image. The input is the start
// of the image (the rest of the volume its boot sector claims reads as
// zeros), then a few typed keys, then one control byte: its low 7 bits are
// the number of typed keys, its high bit leaves torvenil.os out so that
// start-up searches the drive. Every session runs start-up (check, size,
// overview, junk), lists and analyzes every folder, adds, removes, takes
// back, clears, washes and searches again before the typed keys. A crash,
// a sanitizer report or a run over the work budget is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/fat/Bytes.h"
#include "platform/image/NbdLink.h"
#include "tests/support/SessionFixture.h"

namespace {

constexpr uint64_t kMaxImageBytes = 64ull << 20;

// Every line begins with "a" and Esc: at the prompt Esc erases the "a", while
// a listing's pause takes the "a" as its abort key, so a pause never eats the
// command. A line after a command that may pause for a whole line is a
// harmless ver that such a pause may take instead.
constexpr const char* kCommands[] = {"dir/startup",
                                     "ver",
                                     "analyze/startup",
                                     "ver",
                                     "dir/commands",
                                     "dir/cookies",
                                     "dir/cursors",
                                     "dir/fonts",
                                     "dir/help",
                                     "dir/history",
                                     "dir/inf",
                                     "dir/media",
                                     "dir/recent",
                                     "dir/sendto",
                                     "analyze/commands/*.*",
                                     "analyze/history/*.*",
                                     "analyze/media/*.*",
                                     "analyze/sendto/*.*",
                                     "analyze/fonts/*.*",
                                     "analyze/cursors/*.*",
                                     "add/seed.wav/fuzz.wav/media",
                                     "add/c:\\windows\\command\\mem.exe/fuzz.exe/commands",
                                     "remove/fuzz.wav/media",
                                     "log",
                                     "undo/22",
                                     "undo/21",
                                     "remove/tada.wav/media",
                                     "remove/recent",
                                     "remove/history",
                                     "remove/junk",
                                     "wash",
                                     "size",
                                     "refresh",
                                     "rescan",
                                     "list"};

std::string fixedKeys() {
    std::string keys;
    for (const char* command : kCommands) keys += std::string("a\x1b") + command + "\r";
    return keys;
}

// The volume size a bare boot sector claims, so that a short input opens.
uint64_t claimedBytes(const uint8_t* data, size_t size) {
    if (size < 36) return 0;
    uint64_t sectors = platform::fat::load16(data + 19);
    if (sectors == 0) sectors = platform::fat::load32(data + 32);
    return sectors * platform::fat::load16(data + 11);
}

bool writeImage(const std::string& path, const uint8_t* data, size_t size) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    uint64_t claimed = claimedBytes(data, size);
    if (ok && claimed > size && claimed <= kMaxImageBytes)
        ok = ::ftruncate(fd, static_cast<off_t>(claimed)) == 0;
    ::close(fd);
    return ok;
}

// A WAV file of 44 header bytes and a little sound, to be added.
std::string seedWave() {
    std::string wave = "RIFF\x2c\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00";
    wave += std::string("\x22\x56\x00\x00\x22\x56\x00\x00\x01\x00\x08\x00", 12);
    wave += std::string("data\x08\x00\x00\x00", 8);
    wave += std::string(8, '\x80');
    return wave;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The FAT code under test is ours: an input with another container's
    // header is refused at once instead of starting a qemu-nbd for it.
    static const bool noServer =
        (platform::image::seams::setNbdLibraryName("fuzzing-without-nbd"), true);
    (void)noServer;
    uint8_t control = data[size - 1];
    size_t typed = control & 0x7F;
    if (typed > size - 1) typed = size - 1;
    size_t imageSize = size - 1 - typed;
    std::string keys(reinterpret_cast<const char*>(data + imageSize), typed);

    testsupport::TempTree& tree = fuzzing::scratch();
    std::string image = tree.path("disk.img");
    if (!writeImage(image, data, imageSize)) return 0;
    fuzzing::emptyFolder("work");
    if ((control & 0x80) == 0) tree.write("work/torvenil.os", "C:\\WINDOWS\\\r\n");
    tree.write("work/seed.wav", seedWave());

    testsupport::SessionSetup setup;
    setup.drives = {{'C', image}};
    setup.workDir = tree.path("work");
    setup.input = fixedKeys() + keys;
    fuzzing::limitWork();
    testsupport::SessionResult result = testsupport::runSession(setup);
    fuzzing::showTranscript(result.output);
    return 0;
}
