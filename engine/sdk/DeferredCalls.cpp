/*
 * Queues each call with a condition and the frame it was asked in, and goes through the queue in
 * the input phase. After is a When whose condition compares the engine's real time with a due time
 * fixed at the request. The first request subscribes Step, which runs what is ready and keeps the
 * rest.
 */
#include "engine/sdk/DeferredCalls.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

#include <exception>

namespace engine {
namespace {

void Run(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        Log::Exception(std::string("Deferred call failed: ") + e.what());
    } catch (...) {
        Log::Exception("Deferred call failed");
    }
}

} // namespace

void DeferredCalls::After(double seconds, std::function<void()> call) {
    const double due = engine_.GetTime().realtimeSinceStartup + seconds;
    When([this, due] { return engine_.GetTime().realtimeSinceStartup >= due; }, std::move(call));
}

void DeferredCalls::When(std::function<bool()> ready, std::function<void()> call) {
    if (!system_)
        system_ = engine_.AddSystem(Phase::Input, [this] { Step(); });
    pending_.push_back({engine_.GetTime().frameCount, std::move(ready), std::move(call)});
}

void DeferredCalls::Step() {
    // Calls may ask for more calls: those land in pending_ and wait for a later frame.
    std::vector<Pending> waiting;
    waiting.swap(pending_);
    const int64_t frame = engine_.GetTime().frameCount;
    std::vector<Pending> kept;
    for (auto& p : waiting) {
        if (p.frame < frame && p.ready())
            Run(p.call);
        else
            kept.push_back(std::move(p));
    }
    // Calls kept from this pass go ahead of those asked for during it, so the queue stays in
    // asking order.
    kept.insert(kept.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    pending_.swap(kept);
}

} // namespace engine
