#include "platform/base/WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

// The threads and the tasks they have not begun. It is made at the first
// task and never taken down: an owner always waits for its tasks, so at the
// end of the program every helper is asleep, and no exit has to wait for one.
struct WorkerPool {
    // Enough for every user at once (a walk's readers, each with a wide
    // folder's status calls, and the open files); a task that finds them all
    // busy waits its turn, or is run by its owner when he waits for it.
    static constexpr size_t kMaxThreads = 32;

    struct Job {
        Tasks* owner;
        std::function<void()> task;
    };
    std::mutex mutex;
    std::condition_variable workReady;
    std::deque<Job> queue;
    size_t threads = 0;
    size_t idle = 0;

    static WorkerPool& get() {
        static auto* pool = new WorkerPool;
        return *pool;
    }

    void serve() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            ++idle;
            workReady.wait(lock, [this] { return !queue.empty(); });
            --idle;
            Job job = std::move(queue.front());
            queue.pop_front();
            runJob(job, lock);
        }
    }

    // Runs job with the lock let go, and tells its owner when it was the
    // last of his.
    static void runJob(Job& job, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        job.task();
        job.task = nullptr;  // what it holds goes before the owner hears
        lock.lock();
        if (--job.owner->unfinished_ == 0) job.owner->ended_.notify_all();
    }
};

Tasks::~Tasks() {
    wait();
}

void Tasks::run(std::function<void()> task) {
    WorkerPool& pool = WorkerPool::get();
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        ++unfinished_;
        pool.queue.push_back({this, std::move(task)});
        start = pool.queue.size() > pool.idle && pool.threads < WorkerPool::kMaxThreads;
        if (start) ++pool.threads;
    }
    if (start) {
        std::thread([&pool] { pool.serve(); }).detach();
    } else {
        pool.workReady.notify_one();
    }
}

void Tasks::wait() {
    WorkerPool& pool = WorkerPool::get();
    std::unique_lock<std::mutex> lock(pool.mutex);
    while (unfinished_ > 0) {
        auto mine = pool.queue.begin();
        while (mine != pool.queue.end() && mine->owner != this) ++mine;
        if (mine == pool.queue.end()) {
            ended_.wait(lock);
            continue;
        }
        WorkerPool::Job job = std::move(*mine);
        pool.queue.erase(mine);
        WorkerPool::runJob(job, lock);
    }
}

size_t usableCpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return std::max(1, CPU_COUNT(&cpus));
}

}  // namespace platform
