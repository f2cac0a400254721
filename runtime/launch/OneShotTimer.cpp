/*
 * Waits on a worker thread and runs the expiry on the main thread, with one State shared by the
 * timer, the worker and the queued expiry. The mutex guards the three flags. Because State is
 * reference-counted, a queued expiry can outlive the timer and still read them.
 */
#include "runtime/launch/OneShotTimer.h"

#include "runtime/transfer/OtherThread.h"

#include <condition_variable>
#include <mutex>

namespace resident {

struct OneShotTimer::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool started = false, stopped = false, fired = false;
    std::function<void()> onElapsed; // touched on the main thread only

    bool Pending() {
        std::lock_guard lock(mutex);
        return started && !stopped && !fired;
    }
};

OneShotTimer::OneShotTimer(std::chrono::milliseconds interval)
    : interval_(interval), state_(std::make_shared<State>()) {}

OneShotTimer::~OneShotTimer() {
    Stop();
}

void OneShotTimer::Start(std::function<void()> onElapsed) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->started)
            return;
        state_->started = true;
    }
    // Stored before the thread exists, so the expiry it queues finds the handler in place.
    state_->onElapsed = std::move(onElapsed);
    thread_ = std::thread([state = state_, interval = interval_] {
        {
            std::unique_lock lock(state->mutex);
            // True only when stopped; a time-out returns false and goes on to queue the expiry.
            if (state->wake.wait_for(lock, interval, [&] { return state->stopped; }))
                return;
        }
        // Stop may come between here and the main thread's turn: the expiry checks again there.
        OtherThread::QueueOnMainThread([state] {
            if (!state->Pending())
                return;
            {
                std::lock_guard lock(state->mutex);
                state->fired = true;
            }
            // Moved out and called without the lock, so the handler may itself call Stop, which
            // takes the mutex and clears onElapsed.
            auto handler = std::move(state->onElapsed);
            if (handler)
                handler();
        });
    });
}

void OneShotTimer::Stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
    }
    state_->wake.notify_all();
    // Not joinable before Start or after an earlier Stop, so the destructor can call Stop again.
    if (thread_.joinable())
        thread_.join();
    state_->onElapsed = nullptr;
}

bool OneShotTimer::enabled() const {
    return state_->Pending();
}

} // namespace resident
