#include "platform/ReadAhead.h"

#include <algorithm>
#include <chrono>

#include "platform/Console.h"

namespace platform::host {

namespace {

constexpr size_t kWorkers = 4;
// Only this many of the first announced directories are listed ahead, so
// memory stays bounded by the widest directories, not by the tree.
constexpr size_t kWindow = 32;
constexpr std::chrono::milliseconds kBreakLook{10};

// The engines whose workers run; touched by the program's own thread only.
std::vector<ReadAhead*> gRunning;

}  // namespace

void ReadAhead::announce(PathParts dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (workers_.empty()) {
        stopping_ = false;
        gRunning.push_back(this);
        for (size_t i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { work(); });
    }
    auto job = std::make_shared<Job>();
    job->dir = std::move(dir);
    jobs_.push_back(std::move(job));
    if (jobs_.size() <= kWindow) workReady_.notify_one();
}

std::shared_ptr<ReadAhead::Job> ReadAhead::nextJob() {
    size_t limit = std::min(jobs_.size(), kWindow);
    for (size_t i = 0; i < limit; ++i) {
        if (jobs_[i]->state == Job::State::pending) return jobs_[i];
    }
    return nullptr;
}

void ReadAhead::work() {
    NameCache cache;  // each worker's own: the caches are not shared
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        std::shared_ptr<Job> job;
        workReady_.wait(lock, [&] { return stopping_ || (job = nextJob()) != nullptr; });
        if (stopping_) return;
        job->state = Job::State::running;
        job->generation = hostChanges();
        lock.unlock();
        Snapshot result;
        lister_(job->dir, cache, result);
        lock.lock();
        job->result = std::move(result);
        job->state = Job::State::done;
        jobDone_.notify_all();
    }
}

bool ReadAhead::take(const PathParts& dir, Snapshot& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto at =
        std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& job) { return job->dir == dir; });
    if (at == jobs_.end()) return false;
    std::shared_ptr<Job> job = *at;
    // The walk has passed the ones before: a worker still at one of them
    // finishes into a job nobody holds.
    jobs_.erase(jobs_.begin(), at + 1);
    workReady_.notify_all();
    if (job->state == Job::State::pending) return false;
    // A worker may be at a large directory for a while: Ctrl-Break is not
    // kept waiting for it.
    while (!jobDone_.wait_for(lock, kBreakLook, [&] { return job->state == Job::State::done; })) {
        lock.unlock();
        console::pollBreak();
        lock.lock();
    }
    if (job->generation != hostChanges() || job->result.error != 0) return false;
    out = std::move(job->result);
    return true;
}

void ReadAhead::stopAll() {
    while (!gRunning.empty()) gRunning.back()->stop();
}

void ReadAhead::stop() {
    gRunning.erase(std::remove(gRunning.begin(), gRunning.end(), this), gRunning.end());
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        workers.swap(workers_);
    }
    workReady_.notify_all();
    for (auto& t : workers) t.join();
}

size_t ReadAhead::held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.size();
}

}  // namespace platform::host
