#include "platform/host/DirHandles.h"

#include <sys/resource.h>

#include <algorithm>
#include <utility>

#include "platform/host/HostState.h"

namespace platform::host {

namespace {

// Enough for the parents of the folders a reader lists at a time; for all
// the readers together a fraction of the descriptors the process may hold,
// so that the open files and the other drives always find room.
constexpr size_t kMaxHandles = 32;

size_t handleRoom() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kMaxHandles;
    }
    return std::min<size_t>(kMaxHandles, static_cast<size_t>(limit.rlim_cur) / 64);
}

}  // namespace

DirHandles::DirHandles() : capacity_(handleRoom()) {}

std::string DirHandles::keyOf(const PathParts& path, size_t depth) {
    std::string key;
    for (size_t i = 0; i < depth; ++i) {
        key += path[i];
        key += '\\';  // in no DOS name
    }
    return key;
}

void DirHandles::checkCurrent() {
    uint64_t now = walkGeneration();
    if (now == generation_) return;
    kept_.clear();
    uses_.clear();
    generation_ = now;
}

std::shared_ptr<const Fd> DirHandles::find(const PathParts& path, size_t depth) {
    if (!walking()) return nullptr;
    std::string key = keyOf(path, depth);
    std::lock_guard<std::mutex> lock(mutex_);
    checkCurrent();
    auto it = kept_.find(key);
    if (it == kept_.end()) return nullptr;
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return it->second.fd;
}

void DirHandles::keep(const PathParts& path, size_t depth, std::shared_ptr<const Fd> fd,
                      uint64_t generation) {
    if (!walking() || capacity_ == 0 || !fd || !fd->valid()) return;
    std::string key = keyOf(path, depth);
    // The handle that leaves is closed once the lock is let go: the other
    // readers do not wait for a close.
    std::shared_ptr<const Fd> leaving;
    std::lock_guard<std::mutex> lock(mutex_);
    checkCurrent();
    if (generation != generation_) return;
    if (auto it = kept_.find(key); it != kept_.end()) {
        leaving = std::exchange(it->second.fd, std::move(fd));
        uses_.splice(uses_.begin(), uses_, it->second.use);
        return;
    }
    if (kept_.size() >= capacity_) {
        auto oldest = kept_.find(uses_.back());
        leaving = std::move(oldest->second.fd);
        kept_.erase(oldest);
        uses_.pop_back();
    }
    uses_.push_front(key);
    kept_.emplace(std::move(key), Kept{std::move(fd), uses_.begin()});
}

void DirHandles::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.clear();
    uses_.clear();
}

}  // namespace platform::host
