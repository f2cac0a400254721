/*
 * Runs the frame loop and decides when objects, scenes and posted work may change. RunFrame moves
 * the clocks, handles events, then steps the live behaviours, routines and systems in a fixed
 * order, and destroys queued objects last. Work asked for in mid-frame is parked in pendingScene_,
 * posted_ or pendingDestroy_ and picked up at a set point, so the passes do not have the scene
 * replaced under them. Hooks and posted tasks run through Guarded, so one that throws does not
 * stop the rest.
 */
#include "engine/core/Engine.h"

#include "engine/core/Guarded.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace engine {
namespace {

Engine* g_current = nullptr; // the running engine, set and cleared on the main thread
std::thread::id g_mainThread;

// hardware_concurrency may answer 0 when the count is unknown; the floor covers that too. 4 cores
// give 8 workers, 16 give 16.
std::size_t DefaultWorkers() {
    return std::max<std::size_t>(8, std::thread::hardware_concurrency());
}

} // namespace

// Until an engine has been constructed the stored id is the default one and any thread passes.
// With NDEBUG defined the check is gone.
void detail::CheckMainThread() {
    assert(g_mainThread == std::thread::id() || std::this_thread::get_id() == g_mainThread);
}

Time& Time::Current() {
    return Engine::Current().GetTime();
}

// QueueDestroy sets destroying_, so a second request for the same object is ignored and it is
// queued once.
void Object::Destroy(Object* object) {
    if (!object || object->destroying_)
        return;
    Engine::Current().QueueDestroy(object);
}

void Object::DestroyImmediate(Object* object) {
    if (object)
        object->DestroyNow();
}

Engine::Engine(EngineSettings settings)
    : settings_(std::move(settings)), clock_(settings_.clock ? settings_.clock : std::make_shared<SystemClock>()),
      app_(settings_.app), components_(std::make_unique<ComponentRegistry>()),
      workers_(std::make_unique<ThreadPool>(settings_.workerThreads ? settings_.workerThreads : DefaultWorkers())) {
    g_current = this;
    g_mainThread = std::this_thread::get_id();
    Log::SetMainThread();
    time_.fixedDeltaTime = settings_.fixedDeltaTime;
    realStart_ = lastReal_ = clock_->SteadySeconds();
}

// Game code that throws while the engine comes down is caught where it runs (Guarded); what else could
// throw here is a mutex that cannot lock, which may end the program.
Engine::~Engine() { // NOLINT(bugprone-exception-escape)
    // Objects go first, while the workers, extensions and Current() still exist for their
    // OnDestroy hooks.
    DestroyAll();
    workers_.reset(); // queued jobs finish; they may still Post, which is dropped with the engine
    // Handles to destroyed objects go before the extensions: a loaded code module, one of them, owns the
    // code that releases the memory of the objects it made.
    behaviours_.clear();
    pendingDestroy_.clear();
    {
        std::lock_guard lock(postedMutex_);
        posted_.clear();
    }
    // Popped one at a time from the back, because clear() does not promise an order and later
    // extensions may use earlier ones.
    while (!extensions_.empty())
        extensions_.pop_back();
    Guarded([] { Log::DeliverPending(); }); // the log's sinks are game code too
    if (g_current == this)
        g_current = nullptr;
}

Engine& Engine::Current() {
    return *g_current;
}
bool Engine::HasCurrent() {
    return g_current != nullptr;
}
bool Engine::IsMainThread() const {
    return std::this_thread::get_id() == g_mainThread;
}

// back() is read afresh each round because a hook may change the list. The loop ends only if
// DestroyNow takes the root out of it.
void Engine::DestroyAll() {
    for (auto* list : {&sceneRoots_, &persistentRoots_})
        while (!list->empty())
            list->back()->DestroyNow();
}

void Engine::Post(std::function<void()> task) {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(task));
}

Subscription Engine::AddSystem(Phase phase, std::function<void()> system) {
    return systems_[static_cast<int>(phase)].Subscribe(std::move(system));
}

void Engine::RegisterScene(std::string name, std::function<void()> builder) {
    sceneBuilders_[std::move(name)] = std::move(builder);
}

bool Engine::LoadScene(const std::string& name, LoadSceneMode mode) {
    std::error_code ec;
    // With the error code, exists() reports a file system failure as false instead of throwing.
    bool known = sceneBuilders_.count(name) ||
                 std::filesystem::exists(std::filesystem::path(app_.dataPath()) / "scenes" / (name + ".json"), ec);
    if (!known) {
        Log::Error("Scene '" + name + "' couldn't be loaded: it is not registered and has no scene file");
        return false;
    }
    // One slot only: a second request before the next frame replaces the first.
    pendingScene_ = SceneRequest{name, mode};
    return true;
}

void Engine::ApplySceneLoad() {
    if (!pendingScene_)
        return;
    // The request is taken out before the builder runs, so a LoadScene call made inside it is kept
    // for the next frame.
    SceneRequest request = std::move(*pendingScene_);
    pendingScene_.reset();
    // Single clears the scene roots but not the persistent ones. Additive destroys nothing and
    // leaves the active scene's name as it was.
    if (request.mode == LoadSceneMode::Single) {
        while (!sceneRoots_.empty())
            sceneRoots_.back()->DestroyNow();
        activeScene_ = request.name;
    }
    if (auto it = sceneBuilders_.find(request.name); it != sceneBuilders_.end()) {
        Guarded(it->second);
    } else {
        std::ifstream in(std::filesystem::path(app_.dataPath()) / "scenes" / (request.name + ".json"));
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        if (!Template::InstantiateScene(text.str(), &error))
            Log::Error("Scene '" + request.name + "' couldn't be loaded: " + error);
    }
    sceneLoaded.Raise(request.name, request.mode);
}

std::vector<SceneObject*> Engine::Roots() const {
    std::vector<SceneObject*> roots;
    roots.reserve(sceneRoots_.size() + persistentRoots_.size());
    for (auto* list : {&sceneRoots_, &persistentRoots_})
        for (auto& r : *list)
            roots.push_back(r.get());
    return roots;
}

void Engine::RegisterBehaviour(Behaviour* behaviour) {
    behaviours_.emplace_back(behaviour);
}

void Engine::QueueDestroy(Object* object) {
    object->destroying_ = true;
    // Held weakly, so an object that is gone before the end of the frame is simply skipped.
    pendingDestroy_.push_back(object->weak_from_this());
}

void Engine::AdvanceClocks() {
    double dt;
    if (settings_.virtualTime) {
        dt = settings_.frameTime;
        time_.realtimeSinceStartup += dt;
    } else {
        double now = clock_->SteadySeconds();
        // Caps the step after a stall: with a maximum of 0.3, a 2 s pause moves game time by at
        // most 0.3 s at scale 1, while realtimeSinceStartup gains the full 2 s.
        dt = std::min(now - lastReal_, time_.maximumDeltaTime);
        lastReal_ = now;
        time_.realtimeSinceStartup = now - realStart_;
    }
    ++time_.frameCount;
    time_.unscaledDeltaTime = dt;
    time_.unscaledTime += dt;
    time_.deltaTime = dt * time_.timeScale;
    time_.time += time_.deltaTime;
}

void Engine::RunEvents() {
    ApplySceneLoad();
    Log::DeliverPending();
    {
        // The lock covers only the swap. Tasks can therefore call Post without deadlock, and what
        // they post waits for the next frame.
        std::lock_guard lock(postedMutex_);
        runningPosted_.swap(posted_);
    }
    for (auto& task : runningPosted_)
        Guarded(task);
    runningPosted_.clear();
    systems_[static_cast<int>(Phase::Input)].Raise();
}

template <class F> void Engine::ForEachLive(F&& call) {
    // Behaviours added during the pass are stepped from the next frame on.
    const std::size_t n = behaviours_.size();
    // Walks by index because a hook may add behaviours and make the vector reallocate. Liveness is
    // tested just before each call, so one disabled earlier in the pass is skipped.
    for (std::size_t i = 0; i < n; ++i)
        if (Behaviour* b = behaviours_[i].Get(); b && b->live_)
            Guarded([&] { call(*b); });
}

void Engine::StartNewBehaviours() {
    ForEachLive([](Behaviour& b) {
        if (!b.started_) {
            // Set before the call, so a Start that throws is not tried again. A behaviour that is
            // not live keeps its Start until it is.
            b.started_ = true;
            b.Start();
        }
    });
}

void Engine::FinishDestroys() {
    // Moved out first: a destroy queued by an OnDestroy hook lands in the emptied list and waits
    // for the next frame's end.
    auto pending = std::move(pendingDestroy_);
    pendingDestroy_.clear();
    for (auto& w : pending)
        if (auto object = w.lock())
            Guarded([&] { object->DestroyNow(); });
    // Entries leave behaviours_ here, after the frame's passes, so the indexes used by ForEachLive
    // stay valid.
    std::erase_if(behaviours_, [](const Ref<Behaviour>& b) { return !b; });
}

void Engine::RunFrame() {
    AdvanceClocks();
    RunEvents();

    StartNewBehaviours();
    int steps = 0;
    // With a step of 0.02, time at 0.05 and fixedTime at 0, this runs at 0.02 and 0.04; the
    // remaining 0.01 carries over. At most 64 steps run per frame, so slow fixed updates cannot
    // pile up without end.
    while (time_.fixedTime + time_.fixedDeltaTime <= time_.time && steps++ < 64) {
        time_.fixedTime += time_.fixedDeltaTime;
        ForEachLive([](Behaviour& b) { b.FixedUpdate(); });
    }
    if (time_.fixedTime + time_.fixedDeltaTime <= time_.time)
        time_.fixedTime = time_.time; // drop backlog

    // Repeated because a fixed step may have added or enabled behaviours, whose Start has to come
    // before their first Update.
    StartNewBehaviours();
    ForEachLive([](Behaviour& b) { b.Update(); });
    routines_.Step(false);
    systems_[static_cast<int>(Phase::Tweens)].Raise();
    ForEachLive([](Behaviour& b) { b.LateUpdate(); });

    systems_[static_cast<int>(Phase::Render)].Raise();
    gui_.BeginPass();
    ForEachLive([this](Behaviour& b) {
        gui_.SetScale({1, 1, 1}); // each behaviour draws from the identity transform
        b.OnGUI(gui_);
    });

    routines_.Step(true);

    FinishDestroys();
}

void Engine::RunFrames(int count) {
    for (int i = 0; i < count; ++i)
        RunFrame();
}

// done() is asked before each frame, so a condition that already holds runs none. It is asked
// again for the result and should give the same answer twice.
bool Engine::RunUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames && !done(); ++i)
        RunFrame();
    return done();
}

bool Engine::RunRealTime(const std::function<bool()>& done, double maxSeconds, int targetFps) {
    using namespace std::chrono;
    const double start = clock_->SteadySeconds();
    const auto frame = duration<double>(1.0 / std::max(1, targetFps));
    while (!done() && clock_->SteadySeconds() - start < maxSeconds) {
        auto begin = steady_clock::now();
        RunFrame();
        // Measured from the frame's start: at 50 fps, 5 ms of work leaves about 15 ms of sleep,
        // and an overlong frame gets none.
        std::this_thread::sleep_until(begin + duration_cast<steady_clock::duration>(frame));
    }
    return done();
}

} // namespace engine
