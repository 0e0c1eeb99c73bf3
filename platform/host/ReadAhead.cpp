#include "platform/host/ReadAhead.h"

#include <algorithm>
#include <chrono>

#include "platform/base/WorkerPool.h"
#include "platform/console/Console.h"

namespace platform::host {

namespace {

// One worker per CPU the process may run on beside the walk's own, within
// these bounds, and none on one CPU: there a worker only takes turns with
// the walk, and every hand-over costs more than the listing it saves.
// Measured on the start-up walk of 100,000 files (against du -sb) and the
// drive search of /usr (against find), medians of 5 to 11: pinned to 2 CPUs
// with three CPU-bound jobs beside, 0, 1, 2, 4 and 6 workers gave the
// start-up 1.23, 1.30, 0.90, 0.92 and 1.00 times du and the search 2.86,
// 2.83, 2.80, 3.14 and 3.66 times find; on 15 CPUs 4 and 6 workers were
// within noise of each other under load (1.12 and 1.20 times du), and 6
// was well ahead on a quieter machine (0.52 against 0.63).
constexpr size_t kMinWorkers = 2;
constexpr size_t kMaxWorkers = 6;

// Only this many of the first announced directories are listed ahead, so
// memory stays bounded by the widest directories, not by the tree.
constexpr size_t kWindow = 32;
constexpr std::chrono::milliseconds kBreakLook{10};
// A sleeping worker is woken once this many listings wait for one: a wake-up
// costs the walk's thread more than a small folder's listing, and the walk
// reaches a new announcement only a window later. A worker that sleeps
// looks again after kNap all the same, so that no announcement waits long.
constexpr size_t kWakeBatch = 4;
constexpr std::chrono::milliseconds kNap{2};

// The engine's lock is held for a few hundred nanoseconds at a time, and a
// thread that sleeps on it costs the one letting it go a wake-up call: the
// lock is tried for a moment first.
constexpr int kLockTries = 64;

void lockSoon(std::unique_lock<std::mutex>& lock) {
    for (int i = 0; i < kLockTries; ++i) {
        if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    lock.lock();
}

}  // namespace

size_t ReadAhead::defaultWorkers() {
    size_t cpus = usableCpus();
    if (cpus <= 1) return 0;
    return std::clamp(cpus - 1, kMinWorkers, kMaxWorkers);
}

void ReadAhead::announce(PathParts dir, SearchReads reads) {
    if (workerCount_ == 0) return;
    auto job = std::make_shared<Job>();
    job->dir = std::move(dir);
    job->reads = reads;
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    lockSoon(lock);
    if (!started_) {
        stopping_ = false;
        started_ = true;
        for (size_t i = 0; i < workerCount_; ++i) tasks_.run([this] { work(); });
    }
    jobs_.push_back(std::move(job));
    if (jobs_.size() <= kWindow) ++pending_;
    bool wake = wakeIsDue();
    lock.unlock();
    if (wake) workReady_.notify_one();
}

bool ReadAhead::wakeIsDue() const {
    // Only when one sleeps: most of the time they are busy.
    return idle_ > 0 && pending_ >= kWakeBatch;
}

std::shared_ptr<ReadAhead::Job> ReadAhead::nextJob() {
    size_t limit = std::min(jobs_.size(), kWindow);
    for (size_t i = 0; i < limit; ++i) {
        if (jobs_[i]->state == Job::State::pending) return jobs_[i];
    }
    return nullptr;
}

void ReadAhead::work() {
    NameCache cache(shared_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        std::shared_ptr<Job> job;
        while (!stopping_ && (job = nextJob()) == nullptr) {
            ++idle_;
            workReady_.wait_for(lock, kNap);
            --idle_;
        }
        if (stopping_) return;
        job->state = Job::State::running;
        --pending_;
        job->generation = hostChanges();
        lock.unlock();
        Snapshot result;
        result.reads = job->reads;
        lister_(job->dir, cache, result);
        lockSoon(lock);
        job->result = std::move(result);
        job->state = Job::State::done;
        // The walk is woken with the lock let go, so that it does not wake
        // only to wait for the lock.
        if (awaited_) {
            lock.unlock();
            jobDone_.notify_all();
            lockSoon(lock);
        }
    }
}

bool ReadAhead::take(const PathParts& dir, Snapshot& out, SearchReads wanted) {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    // A worker to wake is woken once the lock is let go.
    struct WakeAfter {
        std::unique_lock<std::mutex>& lock;
        std::condition_variable& ready;
        bool wake = false;
        ~WakeAfter() {
            if (!wake) return;
            if (lock.owns_lock()) lock.unlock();
            ready.notify_one();
        }
    } after{lock, workReady_};
    lockSoon(lock);
    auto at =
        std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& job) { return job->dir == dir; });
    if (at == jobs_.end()) return false;
    std::shared_ptr<Job> job = *at;
    // The walk has passed the ones before: a worker still at one of them
    // finishes into a job nobody holds. As many jobs as were passed come
    // into the window.
    size_t passed = static_cast<size_t>(at - jobs_.begin()) + 1;
    for (size_t i = 0; i < std::min(passed, kWindow); ++i) {
        if (jobs_[i]->state == Job::State::pending) --pending_;
    }
    jobs_.erase(jobs_.begin(), at + 1);
    for (size_t i = kWindow - std::min(passed, kWindow); i < std::min(jobs_.size(), kWindow); ++i) {
        if (jobs_[i]->state == Job::State::pending) ++pending_;
    }
    after.wake = wakeIsDue();
    if (job->state == Job::State::pending) return false;
    // A worker may be at a large directory for a while: Ctrl-Break is not
    // kept waiting for it.
    awaited_ = true;
    while (!jobDone_.wait_for(lock, kBreakLook, [&] { return job->state == Job::State::done; })) {
        lock.unlock();
        console::pollBreak();
        lock.lock();
    }
    awaited_ = false;
    if (job->generation != hostChanges() || job->result.error != 0) return false;
    if (job->reads < wanted) return false;
    out = std::move(job->result);
    return true;
}

void ReadAhead::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        started_ = false;
        jobs_.clear();
        pending_ = 0;
    }
    workReady_.notify_all();
    tasks_.wait();
}

size_t ReadAhead::held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.size();
}

}  // namespace platform::host
