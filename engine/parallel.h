#pragma once
// Work spread over a few threads for the moments that have much of it at once (a screen's pieces
// composed, its images scaled for the window): fn(0) .. fn(n - 1), each exactly once, on the calling
// thread and up to `threads - 1` more, returning when all are done. Where threads cannot be made (a
// browser without them) everything runs on the calling thread.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace wob {

inline void parallelFor(size_t n, unsigned threads, const std::function<void(size_t)>& fn) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < n;) fn(i);
    };
    std::vector<std::thread> pool;
    const size_t extra = std::min<size_t>(n > 0 ? n - 1 : 0, threads > 0 ? threads - 1 : 0);
    try {
        for (size_t t = 0; t < extra; ++t) pool.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads: the ones made and this one share the rest.
    }
    work();
    for (auto& t : pool) t.join();
}

// Threads worth using for such work on this machine (at least one). Asked once: asking the system
// reads a file.
inline unsigned workThreads() {
    static const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    return n;
}

}  // namespace wob
