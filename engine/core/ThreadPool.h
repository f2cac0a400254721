#pragma once
// A fixed set of worker threads taking jobs from one queue. The destructor finishes queued jobs and joins.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a job. A job that throws is reported to the log and does not take its worker down.
    void Submit(std::function<void()> job);
    std::size_t Size() const { return workers_.size(); }

private:
    void WorkerLoop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace engine
