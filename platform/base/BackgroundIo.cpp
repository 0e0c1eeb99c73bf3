#include "platform/base/BackgroundIo.h"

namespace platform {

BackgroundIo::BackgroundIo(VolumeFile& file) : file_(file), thread_([this] { run(); }) {}

BackgroundIo::~BackgroundIo() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        task_ = Task::quit;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundIo::start(Task task, char* data, size_t count) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = task;
        busy_ = true;
        data_ = data;
        count_ = count;
        got_ = 0;
        ended_ = false;
        error_ = 0;
    }
    changed_.notify_all();
}

void BackgroundIo::startRead(char* data, size_t count) {
    start(Task::read, data, count);
}

void BackgroundIo::startWrite(const char* data, size_t count) {
    // Only read from: the write task never stores through it.
    start(Task::write, const_cast<char*>(data), count);
}

int BackgroundIo::wait(size_t& got, bool& ended) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    got = got_;
    ended = ended_;
    int error = error_;
    error_ = 0;
    got_ = 0;
    return error;
}

void BackgroundIo::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || task_ == Task::quit; });
        if (task_ == Task::quit) return;
        Task task = task_;
        char* data = data_;
        size_t count = count_;
        lock.unlock();
        size_t done = 0;
        bool ended = false;
        int error = 0;
        if (task == Task::write) {
            error = file_.write(data, count, done);
        } else {
            // As fillBuffer: a short read is not yet the end, a read of nothing is.
            while (done < count && error == 0) {
                size_t got = 0;
                error = file_.read(data + done, count - done, got);
                if (error == 0 && got == 0) {
                    ended = true;
                    break;
                }
                done += got;
            }
        }
        lock.lock();
        got_ = done;
        ended_ = ended;
        error_ = error;
        busy_ = false;
        task_ = Task::none;
        changed_.notify_all();
    }
}

}  // namespace platform
