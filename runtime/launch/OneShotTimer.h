#pragma once
// A one-shot timer that counts real time on a thread of its own and runs its expiry on the main thread,
// handed over through OtherThread::QueueOnMainThread, so the expiry may touch scene objects.
//
//   resident::OneShotTimer timer(std::chrono::milliseconds(30000));
//   timer.Start([this] { TimerUp(); });   // once, later, on the main thread
//   timer.Stop();                          // from here on it never fires
//
// Stopping or destroying the timer wakes and joins its thread; an expiry already handed over but not yet
// run is dropped. Start, Stop and destruction belong to the main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace resident {

class OneShotTimer {
public:
    explicit OneShotTimer(std::chrono::milliseconds interval);
    ~OneShotTimer();
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // Starts counting; onElapsed runs once when the interval has passed. A timer starts once.
    void Start(std::function<void()> onElapsed);
    void Stop();

    std::chrono::milliseconds interval() const { return interval_; }
    // Started, neither stopped nor expired.
    bool enabled() const;

private:
    struct State;
    std::chrono::milliseconds interval_;
    std::shared_ptr<State> state_; // shared with the thread and with a handed-over expiry
    std::thread thread_;
};

} // namespace resident
