#pragma once
// The bridge between worker threads and the main thread: RunAsync hands an action to the engine's worker
// pool (at most eight at once, the caller blocks while all eight run), QueueOnMainThread hands an action
// from any thread to the main thread, for the next frame or after a delay in game seconds.
//
// The queues belong to the running engine, not to the dispatcher object, so nothing queued is lost while no
// dispatcher exists: the dispatcher is kept across scene loads, and when it is gone (destroyed by hand)
// the next queueing call, from any thread, brings a new one into being on the main thread, which runs
// everything still queued.
#include "engine/core/Component.h"
#include "engine/core/Ref.h"

#include <atomic>
#include <functional>
#include <vector>

namespace resident {

class OtherThread : public engine::Behaviour {
public:
    using Action = std::function<void()>;

    struct DelayedQueueItem {
        double time = 0; // game time at which the action becomes due
        Action action;
    };

    static constexpr int maxThreads = 8;

    static OtherThread* currentThread();
    static void Initialize();
    static void QueueOnMainThread(Action action) { QueueOnMainThread(std::move(action), 0); }
    static void QueueOnMainThread(Action action, float time);
    static void RunAsync(Action action);

    // Worker actions running now.
    static int RunningCount() { return numThreads.load(); }

protected:
    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Update() override;

private:
    static void RunAction(const Action& action);

    static inline engine::Ref<OtherThread> _thread;
    static inline std::atomic<bool> initialized{false};
    static inline std::atomic<int> numThreads{0};

    std::vector<Action> _currentActionList;
    std::vector<DelayedQueueItem> _currentDelayList;
};

} // namespace resident
