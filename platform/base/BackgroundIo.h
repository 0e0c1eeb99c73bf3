// A helper thread for one open file worth overlapping (a host file): it reads the next buffer, or
// writes out the last one, while the program goes on with the other buffer.
// One task at a time; the owner waits for it before it touches the file or
// that buffer again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "platform/base/Volume.h"

namespace platform {

class BackgroundIo {
  public:
    explicit BackgroundIo(VolumeFile& file);
    BackgroundIo(const BackgroundIo&) = delete;
    BackgroundIo& operator=(const BackgroundIo&) = delete;
    // Waits for the task under way and ends the thread.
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
    enum class Task { none, read, write, quit };
    void run();
    void start(Task task, char* data, size_t count);

    VolumeFile& file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Task task_ = Task::none;
    bool busy_ = false;
    char* data_ = nullptr;
    size_t count_ = 0;
    size_t got_ = 0;
    bool ended_ = false;
    int error_ = 0;
    std::thread thread_;  // last: it starts once the rest is set up
};

}  // namespace platform
