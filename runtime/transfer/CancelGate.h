#pragma once
// Lets a cancel on the main thread and work on a worker meet: a cancel either comes before the work has
// entered (the work then does nothing) or waits until it is over. So once Cancel returns, none of the work is
// in flight and none will start.
//
//   // worker                                        // main thread
//   const auto held = gate->Enter();                 gate->Cancel();  // blocks only while work is held
//   if (!held) return;                               // cancelled first
#include <atomic>
#include <mutex>

namespace resident {

class CancelGate {
public:
    void Cancel() {
        cancelled_ = true;
        const std::lock_guard wait(held_);
    }
    bool Cancelled() const { return cancelled_.load(); }
    // Held until the returned lock goes; it owns nothing when the gate was cancelled first.
    [[nodiscard]] std::unique_lock<std::mutex> Enter() {
        std::unique_lock lock(held_);
        if (cancelled_)
            lock.unlock();
        return lock;
    }

private:
    std::mutex held_;
    std::atomic<bool> cancelled_{false};
};

} // namespace resident
