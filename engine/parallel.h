#pragma once
// The game's worker threads: one pool for the run, its threads made when first wanted and kept. Two
// kinds of work use it: the moments that have much of it at once (a screen's pieces composed, its
// images scaled for the window), through parallelFor, and the content library's decoding ahead.
// Where threads cannot be made (a browser without them) nothing is posted and everything runs on the
// calling thread.
#include <cstddef>
#include <functional>

namespace wob {

class WorkerPool {
public:
    // The one pool of the process.
    static WorkerPool& shared();
    // Runs `job` on a worker soon, before the jobs already waiting when `first` is set (work that
    // someone waits for). False, and nothing runs, where no thread can be had.
    bool post(std::function<void()> job, bool first = false);
    // How many threads the pool makes at most.
    unsigned limit() const { return limit_; }

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

private:
    explicit WorkerPool(unsigned limit);
    struct State;
    State* state_;
    unsigned limit_;
};

// fn(0) .. fn(n - 1), each exactly once, on the calling thread and up to `threads - 1` workers of the
// pool, returning when all are done. The calling thread takes its share whatever the workers are busy
// with, so it never waits for a worker that has not begun, and it may itself be a worker.
void parallelFor(size_t n, unsigned threads, const std::function<void(size_t)>& fn);

// Threads worth using for such work on this machine (at least one, at most four).
unsigned workThreads();

}  // namespace wob
