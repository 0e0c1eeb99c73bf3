/*
 * Runs one read or write at a time on a helper task and keeps its result in one shared outcome. A
 * start waits for the task before it, clears the outcome and launches the next; wait joins the
 * task before it reads the outcome, so the two threads never use it together.
 */
#include "platform/base/BackgroundIo.h"

namespace platform {

BackgroundIo::~BackgroundIo() {
    task_.wait();
}

void BackgroundIo::startRead(char* data, size_t count) {
    task_.wait();
    outcome_ = Outcome{};
    task_.run([this, data, count] { read(data, count); });
}

void BackgroundIo::startWrite(const char* data, size_t count) {
    task_.wait();
    outcome_ = Outcome{};
    task_.run([this, data, count] { outcome_.error = file_.write(data, count, outcome_.got); });
}

void BackgroundIo::read(char* data, size_t count) {
    // As fillBuffer: a short read is not yet the end, a read of nothing is.
    Outcome& o = outcome_;
    while (o.got < count && o.error == 0) {
        size_t got = 0;
        o.error = file_.read(data + o.got, count - o.got, got);
        if (o.error == 0 && got == 0) {
            o.ended = true;
            break;
        }
        o.got += got;
    }
}

int BackgroundIo::wait(size_t& got, bool& ended) {
    task_.wait();
    got = outcome_.got;
    ended = outcome_.ended;
    int error = outcome_.error;
    // A second wait with no new start thus reports 0 bytes and no error, while ended keeps its
    // value.
    outcome_.error = 0;
    outcome_.got = 0;
    return error;
}

}  // namespace platform
