#pragma once
// Keeps every worker of an engine's pool busy, so that work handed to the pool waits in its queue until
// Release. Release then returns once all that was queued before it has run.
//
//   testing_support::HeldWorkers held(eng().Workers());
//   ... work is queued, none of it runs ...
//   held.Release();
#include "engine/core/ThreadPool.h"

#include <atomic>
#include <cstddef>
#include <latch>
#include <memory>

namespace testing_support {

class HeldWorkers {
public:
    explicit HeldWorkers(engine::ThreadPool& pool) : pool_(pool) {
        for (std::size_t i = 0; i < pool_.Size(); ++i)
            pool_.Submit([held = held_] { held->wait(true); });
    }
    ~HeldWorkers() { Release(); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    void Release() {
        if (!held_->exchange(false))
            return;
        held_->notify_all();
        // Every worker meets every other here: none can still be running a job queued earlier.
        auto met = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(pool_.Size()));
        for (std::size_t i = 0; i < pool_.Size(); ++i)
            pool_.Submit([met] { met->arrive_and_wait(); });
        met->wait();
    }

private:
    engine::ThreadPool& pool_;
    std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace testing_support
