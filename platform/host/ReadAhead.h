// Reading host directories ahead of the walk: the walk announces each
// directory it queues; worker threads list a bounded number of the next ones
// in parallel, and the listing of an announced directory takes the finished
// snapshot instead of reading the directory itself. A snapshot is the very
// listing the volume would have made, taken with nothing changed by this
// program since it began; anything else is dropped and listed again.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/Volume.h"
#include "platform/base/WorkerPool.h"
#include "platform/host/DirectoryReading.h"
#include "platform/host/NameCache.h"

namespace platform::host {

// One directory's listing as HostVolume::list makes it.
struct Snapshot {
    int error = 0;  // the listing's DOS error; the other fields only when 0
    std::vector<VolumeEntry> entries;
    DirNames names;                               // for the name cache
    bool namesKept = true;                        // false: names was let go
    SearchReads reads = SearchReads::everything;  // what was asked of the host
    // Long names are filled only for a search that may match by them (one
    // with a filter: "*.*" never does), and only entries keep admits are
    // made at all, so a wide folder's listing is not built twice.
    bool longNames = false;
    const Volume::EntryFilter* keep = nullptr;
    // When set, only the entries whose names it admits are asked of the host.
    const Volume::EntryFilter* byName = nullptr;
    struct stat dirStat {};
    bool statted = false;
};

// Lists dir into a snapshot using the given name cache; must be safe to run
// on several threads at once, each with its own cache.
using Lister = std::function<void(const PathParts& dir, NameCache& cache, Snapshot& out)>;

class ReadAhead {
  public:
    // Workers look names up in shared (when given) and keep their own chains.
    // workers: how many listings run at once (none: nothing is read ahead).
    explicit ReadAhead(Lister lister, NameCache* shared = nullptr,
                       size_t workers = defaultWorkers())
        : lister_(std::move(lister)), shared_(shared), workerCount_(workers) {}
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { stop(); }

    // Queues dir for reading ahead; starts the workers at the first one.
    void announce(PathParts dir, SearchReads reads = SearchReads::everything);
    // The snapshot of dir when it was announced and read ahead with nothing
    // changed since; waits for a worker that is at it. Drops the directories
    // announced before dir. False: the caller lists dir itself.
    bool take(const PathParts& dir, Snapshot& out, SearchReads wanted = SearchReads::everything);
    // Drops every announcement and snapshot and ends the workers.
    void stop();
    // Announced directories still held (pending, at work or done).
    size_t held();
    // The workers for the CPUs this process may run on.
    static size_t defaultWorkers();

  private:
    struct Job {
        PathParts dir;
        SearchReads reads = SearchReads::everything;
        enum class State { pending, running, done } state = State::pending;
        uint64_t generation = 0;  // hostChanges() when the listing began
        Snapshot result;
    };
    void work();
    // True when a sleeping worker is to be woken: enough listings wait.
    bool wakeIsDue() const;
    std::shared_ptr<Job> nextJob();

    Lister lister_;
    NameCache* shared_;
    size_t workerCount_;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable jobDone_;
    std::deque<std::shared_ptr<Job>> jobs_;  // in the order announced
    bool started_ = false;                   // the workers were handed to the pool
    bool stopping_ = false;
    size_t idle_ = 0;       // workers waiting for work
    size_t pending_ = 0;    // jobs in the window that no worker has begun
    bool awaited_ = false;  // the walk waits for a job to be done
    Tasks tasks_;           // last: it waits for the workers before the rest goes
};

}  // namespace platform::host
