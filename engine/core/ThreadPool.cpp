/*
 * Runs submitted jobs on worker threads that sleep on one condition variable until there is work
 * or the pool is stopping. The mutex guards both the queue and the stop flag.
 */
#include "engine/core/ThreadPool.h"

#include "engine/core/Log.h"

#include <exception>

namespace engine {

ThreadPool::ThreadPool(std::size_t threads) {
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        workers_.emplace_back([this] { WorkerLoop(); });
}

ThreadPool::~ThreadPool() {
    {
        // Setting the flag under the lock keeps a worker from missing the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_)
        t.join();
}

void ThreadPool::Submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadPool::WorkerLoop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return; // stopping, and every queued job has run
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            // Runs without the lock, so jobs overlap and may call Submit themselves.
            job();
        } catch (const std::exception& e) {
            Log::Error(std::string("ThreadPool: job failed: ") + e.what());
        } catch (...) {
            Log::Error("ThreadPool: job failed");
        }
    }
}

} // namespace engine
