#include "engine/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace wob {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kThreads = false;  // a browser build without threads: asking for one would abort
#else
constexpr bool kThreads = true;
#endif

struct WorkerPool::State {
    std::mutex mu;
    std::condition_variable work;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    unsigned idle = 0;  // threads waiting for a job

    void serve() {
        std::unique_lock lk(mu);
        for (;;) {
            ++idle;
            work.wait(lk, [&] { return !jobs.empty(); });
            --idle;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lk.unlock();
            job();
            job = nullptr;  // what it captured goes before the next wait
            lk.lock();
        }
    }
};

WorkerPool::WorkerPool(unsigned limit) : state_(new State), limit_(limit) {}

WorkerPool& WorkerPool::shared() {
    // Three decoders of the content library beside a parallelFor's helpers. The pool is never taken
    // down: its threads wait for work until the process ends, so nothing at exit waits for them.
    static WorkerPool* pool = new WorkerPool(workThreads() + 2);
    return *pool;
}

bool WorkerPool::post(std::function<void()> job, bool first) {
    if (!kThreads) return false;
    State& s = *state_;
    std::lock_guard lk(s.mu);
    if (first) s.jobs.push_front(std::move(job));
    else s.jobs.push_back(std::move(job));
    if (s.jobs.size() > s.idle && s.threads.size() < limit_) {
        try {
            s.threads.emplace_back([&s] { s.serve(); });
        } catch (const std::system_error&) {
            // No more threads now: those there are take the job in their turn.
        }
    }
    if (s.threads.empty()) {
        if (first) s.jobs.pop_front();
        else s.jobs.pop_back();
        return false;
    }
    s.work.notify_one();
    return true;
}

namespace {

// One parallelFor under way, shared with the workers that help with it. A worker that comes only once
// every item is taken finds nothing to do and never touches `fn`, which may be gone by then.
struct Loop {
    std::atomic<size_t> next{0};
    size_t n = 0;
    const std::function<void(size_t)>* fn = nullptr;
    std::mutex mu;
    std::condition_variable finished;
    size_t done = 0;

    void work() {
        size_t mine = 0;
        for (size_t i; (i = next.fetch_add(1)) < n; ++mine) (*fn)(i);
        if (mine == 0) return;
        std::lock_guard lk(mu);
        done += mine;
        if (done == n) finished.notify_all();
    }
};

}  // namespace

void parallelFor(size_t n, unsigned threads, const std::function<void(size_t)>& fn) {
    if (n == 0) return;
    const size_t helpers = std::min<size_t>(n - 1, threads > 0 ? threads - 1 : 0);
    if (helpers == 0) {
        for (size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    auto loop = std::make_shared<Loop>();
    loop->n = n;
    loop->fn = &fn;
    for (size_t k = 0; k < helpers; ++k)
        if (!WorkerPool::shared().post([loop] { loop->work(); }, true)) break;
    loop->work();
    std::unique_lock lk(loop->mu);
    loop->finished.wait(lk, [&] { return loop->done == n; });
}

unsigned workThreads() {
    // Asked once: asking the system reads a file.
    static const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    return n;
}

}  // namespace wob
