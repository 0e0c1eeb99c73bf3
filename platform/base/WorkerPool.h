// The program's few helper threads, shared by everything that overlaps work
// with the host: a walk's listings read ahead, the status calls of a wide
// folder's entries, a large file read ahead or written behind. Threads are
// started when work finds none free, up to a bound, and then kept for the
// next task: a wide folder or a copied file no longer pays for a thread of
// its own.
//
// Every task belongs to one owner (a Tasks), who waits for it. A wait runs
// on the waiting thread the owner's tasks that no helper has begun, so it
// never depends on a helper being free: a task may itself hand out tasks
// and wait for them, and a busy pool only loses the overlap, never the work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>

namespace platform {

class Tasks {
  public:
    Tasks() = default;
    Tasks(const Tasks&) = delete;
    Tasks& operator=(const Tasks&) = delete;
    // Waits for the tasks under way.
    ~Tasks();
    // Hands task to a helper thread.
    void run(std::function<void()> task);
    // Returns once every task run so far has ended; those no helper has
    // begun are run here. What a task wrote is then visible to the caller.
    void wait();

  private:
    friend struct WorkerPool;
    size_t unfinished_ = 0;  // guarded by the pool's lock
    std::condition_variable ended_;
};

// The CPUs this process may run on (1 when the host cannot tell).
size_t usableCpus();

}  // namespace platform
