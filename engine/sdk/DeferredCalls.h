#pragma once
// Calls made on the main thread at the start of a later frame (the input phase), after a delay of the
// engine's real time (Time::realtimeSinceStartup: virtual in tests, unaffected by the time scale) or once a
// condition holds. The client stand-ins deliver their completions through it, as the real packages do:
// never from inside the call that asked, always on the main thread; calls due in the same frame run in the
// order they were asked for. A call that fails is written to the error log and the others go on.
//
//   calls.After(0.5, [] { Log::Info("half a second later"); });
//   calls.When([&] { return reader.isDone(); }, [&] { Use(reader); });
//
// Main thread only. Calls still pending when the owner goes are dropped.
#include "engine/core/Event.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace engine {

class Engine;

class DeferredCalls {
public:
    explicit DeferredCalls(Engine& engine) : engine_(engine) {}

    // Runs call in the first later frame whose real time is at least `seconds` past now (0: the next frame).
    void After(double seconds, std::function<void()> call);
    // Runs call in the first later frame in which ready() answers true; ready is asked once per frame.
    void When(std::function<bool()> ready, std::function<void()> call);

private:
    struct Pending {
        int64_t frame; // nothing runs in the frame it was asked in
        std::function<bool()> ready;
        std::function<void()> call;
    };
    void Step();

    Engine& engine_;
    std::vector<Pending> pending_;
    Subscription system_; // subscribed on first use, so an owner made on another thread touches no frame state
};

} // namespace engine
