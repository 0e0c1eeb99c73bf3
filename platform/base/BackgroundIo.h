// The next buffer of one open file worth overlapping (a host file) read, or
// the last one written out, on a helper thread while the program goes on
// with the other buffer. One task at a time; the owner waits for it before
// it touches the file or that buffer again.
#pragma once

#include <cstddef>

#include "platform/base/Volume.h"
#include "platform/base/WorkerPool.h"

namespace platform {

class BackgroundIo {
  public:
    explicit BackgroundIo(VolumeFile& file) : file_(file) {}
    BackgroundIo(const BackgroundIo&) = delete;
    BackgroundIo& operator=(const BackgroundIo&) = delete;
    // Waits for the task under way.
    ~BackgroundIo();
    // Reads into data until count bytes are in or a read delivers nothing.
    void startRead(char* data, size_t count);
    // Writes count bytes of data.
    void startWrite(const char* data, size_t count);
    // Waits for the task begun last. Returns its DOS error (0 also when there
    // was none); got is the bytes moved and ended tells that a read reached
    // the end of the file.
    int wait(size_t& got, bool& ended);

  private:
    // Set by the task, read once it has ended.
    struct Outcome {
        size_t got = 0;
        bool ended = false;
        int error = 0;
    };
    void read(char* data, size_t count);

    VolumeFile& file_;
    Outcome outcome_;
    Tasks task_;  // last: it waits for the task before the rest goes
};

}  // namespace platform
