/*
 * Keeps calls in a map sorted by due time, which one thread works through from the front, sleeping
 * until the earliest is due. The mutex guards the map and the stop flag, and is released while a
 * call runs.
 */
#include "engine/sdk/WorkerTimer.h"

#include "engine/core/Log.h"

#include <exception>

namespace engine {

WorkerTimer::WorkerTimer() : thread_([this] { Loop(); }) {}

WorkerTimer::~WorkerTimer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void WorkerTimer::After(double seconds, std::function<void()> call) {
    const auto when =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    {
        std::lock_guard lock(mutex_);
        due_.emplace(when, std::move(call));
    }
    // Wakes the thread even if it is already waiting, since the new call may be due before the one
    // it waits for.
    wake_.notify_all();
}

void WorkerTimer::Loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = due_.begin();
        if (std::chrono::steady_clock::now() < first->first) {
            wake_.wait_until(lock, first->first);
            continue;
        }
        // Taken out of the map before unlocking, so the call itself may use After without
        // deadlock.
        auto call = std::move(first->second);
        due_.erase(first);
        lock.unlock();
        try {
            call();
        } catch (const std::exception& e) {
            Log::Exception(std::string("Timer call failed: ") + e.what());
        } catch (...) {
            Log::Exception("Timer call failed");
        }
        lock.lock();
    }
}

} // namespace engine
