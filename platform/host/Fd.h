// An owned file descriptor, closed on destruction.
#pragma once

#include <unistd.h>

namespace platform::host {

// Passes a descriptor from owner to owner through release, which leaves -1 behind, so a moved-from
// object closes nothing.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();

  private:
    int fd_ = -1;
};

inline Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this test a self-move would close the descriptor and keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

inline Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

// Closing the returned descriptor is now up to the caller.
inline int Fd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}
}  // namespace platform::host
