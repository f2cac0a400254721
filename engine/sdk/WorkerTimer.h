#pragma once
// Calls made on a thread of the timer's own once their delay of real time (the steady clock, never the
// engine's virtual time) has passed, the way a client library answers from its own threads.
//
//   engine::WorkerTimer timer;
//   timer.After(0.1, [] { /* on the timer's thread */ });
//
// Destroying the timer drops the calls not yet due and joins its thread (after a call that is running).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace engine {

class WorkerTimer {
public:
    WorkerTimer();
    ~WorkerTimer();
    WorkerTimer(const WorkerTimer&) = delete;
    WorkerTimer& operator=(const WorkerTimer&) = delete;

    // Any thread.
    void After(double seconds, std::function<void()> call);

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_; // equal times keep order
    bool stopping_ = false;
    std::thread thread_; // last: starts once the rest exists
};

} // namespace engine
