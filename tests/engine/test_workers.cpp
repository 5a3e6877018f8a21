// The one worker pool: threads made once, loops that finish whatever the workers are busy with, and
// the content library decoding ahead on it and going while it does.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/content.h"
#include "engine/parallel.h"
#include "helpers.h"

using namespace wob;
namespace fs = std::filesystem;

namespace {

// The system's own number of the calling thread: a new thread always has a new one.
pid_t threadNumber() { return pid_t(::syscall(SYS_gettid)); }

// Each item of `n` run exactly once.
void expectEachOnce(const std::vector<std::atomic<int>>& runs) {
    for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "item " << i;
}

}  // namespace

TEST(WorkerPool, ThreadsAreMadeOnceAndEveryLoopFinishesWhateverTheWorkersDo) {
    WorkerPool& pool = WorkerPool::shared();
    std::mutex mu;
    std::set<pid_t> workers;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::atomic<int>> runs(16);
        parallelFor(runs.size(), 4, [&](size_t i) {
            ++runs[i];
            ::usleep(20);  // long enough for the helpers to take a share
            std::lock_guard lk(mu);
            workers.insert(threadNumber());
        });
        expectEachOnce(runs);
    }
    EXPECT_GT(workers.size(), 1u) << "no worker helped";
    EXPECT_LE(workers.size(), 1 + pool.limit()) << "threads are made again for each loop";

    // A loop inside a loop's item (a worker that itself spreads work) finishes too.
    std::vector<std::atomic<int>> nested(64);
    parallelFor(8, 4, [&](size_t i) { parallelFor(8, 4, [&](size_t j) { ++nested[i * 8 + j]; }); });
    expectEachOnce(nested);

    // Every worker held up: the calling thread does the whole loop itself.
    std::condition_variable cv;
    bool go = false;
    std::atomic<unsigned> held{0};
    for (unsigned k = 0; k < pool.limit(); ++k)
        pool.post([&] {
            ++held;
            {
                std::unique_lock lk(mu);
                cv.wait(lk, [&] { return go; });
            }
            --held;
        });
    while (held < pool.limit()) ::usleep(1000);
    std::vector<std::atomic<int>> alone(32);
    parallelFor(alone.size(), 4, [&](size_t i) { ++alone[i]; });
    expectEachOnce(alone);
    {
        std::lock_guard lk(mu);
        go = true;
    }
    cv.notify_all();
    while (held > 0) ::usleep(1000);
}

// The library decodes ahead on the pool, and one that goes while its decoders are queued or at work
// takes nothing down with it.
TEST(WorkerPool, TheLibraryDecodesOnItAndMayGoWhileItDoes) {
    const fs::path dir = fs::temp_directory_path() / ("wob-workers-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back("t" + std::to_string(i) + ".png");
        ASSERT_TRUE(savePng(*test::shapeImage(200, 120, 0x2f9bd6ff), (dir / names.back()).string()));
    }
    const Manifest m;
    {
        Library lib(m, dir.string());
        lib.prefetch(names);
        while (lib.decoding()) ::usleep(1000);
        for (auto& n : names) EXPECT_TRUE(lib.decoded(n)) << n;
        EXPECT_EQ(lib.counts().ahead, names.size());
        EXPECT_TRUE(lib.errors.empty());
    }
    for (int round = 0; round < 20; ++round) {
        Library lib(m, dir.string());
        lib.prefetch(names);
        if (round % 2) ::usleep(500);
    }
    fs::remove_all(dir);
}
