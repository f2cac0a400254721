#include "runtime/transfer/OtherThread.h"

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"

#include <algorithm>
#include <mutex>

namespace resident {
namespace {

// The two queues of the running engine. Each has its own lock, held only to append or to take a batch;
// the locks are never held together and no action runs under one.
struct DispatchQueues {
    std::mutex actionLock;
    std::vector<OtherThread::Action> _actionList;
    std::mutex delayLock;
    std::vector<OtherThread::DelayedQueueItem> _delayList;
    // Game time of the current frame, published for the delayed form called from workers.
    std::atomic<double> gameTime{0};
    // Set while a request to create the dispatcher on the main thread is on its way.
    std::atomic<bool> creationPosted{false};
};

// Runs a batch in order. When an action fails, the ones after it stay in the batch, ahead of anything
// queued later, and the failure goes on to the engine's error log.
template <class T, class ActionOf> void RunBatch(std::vector<T>& batch, ActionOf actionOf) {
    std::size_t ran = 0;
    try {
        while (ran < batch.size()) {
            OtherThread::Action action = std::move(actionOf(batch[ran++]));
            action();
        }
    } catch (...) {
        batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(ran));
        throw;
    }
    batch.clear();
}

DispatchQueues& Queues() {
    return engine::Engine::Current().Extension<DispatchQueues>();
}

// Makes sure a dispatcher will run what is queued: at once on the main thread, through the engine's posted
// tasks from anywhere else.
void EnsureDispatcher() {
    auto& e = engine::Engine::Current();
    if (e.IsMainThread()) {
        OtherThread::Initialize();
        return;
    }
    auto& q = Queues();
    if (!q.creationPosted.exchange(true))
        e.Post([&q] {
            q.creationPosted = false;
            OtherThread::Initialize();
        });
}

} // namespace

OtherThread* OtherThread::currentThread() {
    Initialize();
    return _thread.Get();
}

void OtherThread::Initialize() {
    if (initialized || !engine::Engine::HasCurrent() || !engine::Engine::Current().IsMainThread())
        return;
    initialized = true;
    auto* object = engine::SceneObject::Create("OtherThread");
    object->DontDestroyOnLoad();
    object->AddComponent<OtherThread>();
}

void OtherThread::Awake() {
    _thread = this;
    initialized = true;
    Queues().gameTime = engine::Time::Current().time;
}

void OtherThread::OnDisable() {
    if (_thread.Get() == this)
        _thread = nullptr;
}

void OtherThread::OnDestroy() {
    if (_thread.Get() == this || !_thread) {
        _thread = nullptr;
        initialized = false; // a later queueing call creates a new dispatcher
    }
    // Hand back what a failing action kept from running, for the next dispatcher.
    auto& q = Queues();
    {
        std::lock_guard lock(q.actionLock);
        q._actionList.insert(q._actionList.begin(), std::make_move_iterator(_currentActionList.begin()),
                             std::make_move_iterator(_currentActionList.end()));
    }
    std::lock_guard lock(q.delayLock);
    q._delayList.insert(q._delayList.begin(), std::make_move_iterator(_currentDelayList.begin()),
                        std::make_move_iterator(_currentDelayList.end()));
}

void OtherThread::QueueOnMainThread(Action action, float time) {
    auto& q = Queues();
    if (time != 0) {
        std::lock_guard lock(q.delayLock);
        auto& e = engine::Engine::Current();
        double now = e.IsMainThread() ? e.GetTime().time : q.gameTime.load();
        q._delayList.push_back({now + time, std::move(action)});
    } else {
        std::lock_guard lock(q.actionLock);
        q._actionList.push_back(std::move(action));
    }
    if (!initialized)
        EnsureDispatcher();
}

void OtherThread::RunAsync(Action action) {
    Initialize();
    // Take a slot, waiting while all are in use.
    int running = numThreads.load();
    for (;;) {
        if (running >= maxThreads) {
            numThreads.wait(running);
            running = numThreads.load();
        } else if (numThreads.compare_exchange_weak(running, running + 1)) {
            break;
        }
    }
    engine::Engine::Current().Workers().Submit([action = std::move(action)] { RunAction(action); });
}

void OtherThread::RunAction(const Action& action) {
    try {
        action();
    } catch (...) {
        // A failing worker action is dropped; its slot is always given back.
    }
    numThreads.fetch_sub(1);
    numThreads.notify_all();
}

void OtherThread::Update() {
    auto& q = Queues();
    const double now = engine::Time::Current().time;
    q.gameTime = now;

    {
        std::lock_guard lock(q.actionLock);
        // Actions a failing action kept from running last frame come first.
        _currentActionList.insert(_currentActionList.end(), std::make_move_iterator(q._actionList.begin()),
                                  std::make_move_iterator(q._actionList.end()));
        q._actionList.clear();
    }
    RunBatch(_currentActionList, [](Action& a) -> Action& { return a; });

    {
        std::lock_guard lock(q.delayLock);
        auto due = std::stable_partition(q._delayList.begin(), q._delayList.end(),
                                         [now](const DelayedQueueItem& item) { return item.time <= now; });
        _currentDelayList.insert(_currentDelayList.end(), std::make_move_iterator(q._delayList.begin()),
                                 std::make_move_iterator(due));
        q._delayList.erase(q._delayList.begin(), due);
    }
    RunBatch(_currentDelayList, [](DelayedQueueItem& item) -> Action& { return item.action; });
}

} // namespace resident
