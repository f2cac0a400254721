#pragma once
// The engine: owns the scene, the clocks, the routine scheduler and the worker pool, and runs the frame loop.
//
// One engine runs at a time; Engine::Current() is the running one (created on the main thread).
//
// RunFrame performs, in this order:
//   1. events: a requested scene load, log lines from other threads, posted tasks, Input systems
//   2. fixed steps (0..n at the fixed rate of game time), after Start of new behaviours
//   3. Update (after Start of new behaviours)
//   4. routines whose wait is over
//   5. Tween systems
//   6. LateUpdate
//   7. Render systems, then the immediate-mode interface pass (OnGUI)
//   8. end-of-frame routines
//   9. deferred destruction
#include "engine/core/Application.h"
#include "engine/core/Clock.h"
#include "engine/core/Event.h"
#include "engine/core/Gui.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/ThreadPool.h"
#include "engine/core/Time.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace engine {

class Behaviour;
class SceneObject;
class ComponentRegistry;

enum class LoadSceneMode { Single, Additive };
enum class Phase { Input, Tweens, Render };

struct EngineSettings {
    // Virtual time: every frame lasts frameTime seconds, however long it really took. For tests.
    bool virtualTime = false;
    double frameTime = 1.0 / 60.0;
    double fixedDeltaTime = 0.02;
    std::shared_ptr<Clock> clock; // default: the system clock
    ApplicationSettings app;
    std::size_t workerThreads = 0; // default: at least 8, at least the number of cores
};

class Engine {
public:
    explicit Engine(EngineSettings settings = {});
    ~Engine(); // NOLINT(bugprone-exception-escape): see the definition
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Current();
    static bool HasCurrent();

    void RunFrame();
    void RunFrames(int count);
    // Runs frames until done() answers true or maxFrames have run; answers done().
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 100000);
    // Runs frames in real time at the target rate until done() or maxSeconds of real time; answers done().
    bool RunRealTime(const std::function<bool()>& done, double maxSeconds, int targetFps = 60);

    Time& GetTime() { return time_; }
    const Time& GetTime() const { return time_; }
    Application& App() { return app_; }
    Clock& GetClock() { return *clock_; }
    ThreadPool& Workers() { return *workers_; }
    RoutineScheduler& Routines() { return routines_; }
    ComponentRegistry& Components() { return *components_; }
    Gui& GetGui() { return gui_; }
    bool InEndOfFramePass() const { return routines_.InEndOfFramePass(); }
    bool IsMainThread() const;

    // Runs the task on the main thread at the start of the next frame. Any thread.
    void Post(std::function<void()> task);

    // Systems stepped in a phase of the frame (input, tweens, rendering).
    [[nodiscard]] Subscription AddSystem(Phase phase, std::function<void()> system);

    // Scenes are built by a registered builder or from the package's scenes/<name>.json template file.
    void RegisterScene(std::string name, std::function<void()> builder);
    // Replaces the current scene (or adds to it) at the start of the next frame. Objects kept across scene
    // loads stay. Answers false, with an error line, when no such scene exists.
    bool LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    const std::string& ActiveSceneName() const { return activeScene_; }
    Event<const std::string&, LoadSceneMode> sceneLoaded;

    // Root objects, scene roots first, then the persistent ones.
    std::vector<SceneObject*> Roots() const;
    // The same roots without building a list (the draw pass walks them every frame). visit must not add or
    // remove roots.
    template <class F> void ForEachRoot(F&& visit) const {
        for (auto* list : {&sceneRoots_, &persistentRoots_})
            for (auto& root : *list)
                visit(*root);
    }

    // Per-engine state of the layers above the core and of process-wide services (the preferences store,
    // the web request driver, the key-value store, ...): created on first use, from Engine& when T takes
    // one, and destroyed with the engine in reverse order of creation, after every scene object. Any thread
    // may look one up; T itself decides what of it is thread-safe.
    template <class T> T& Extension() {
        std::lock_guard lock(extensionMutex_);
        auto it = extensionIndex_.find(std::type_index(typeid(T)));
        if (it != extensionIndex_.end())
            return *static_cast<T*>(extensions_[it->second].get());
        std::shared_ptr<T> made;
        if constexpr (std::is_constructible_v<T, Engine&>)
            made = std::make_shared<T>(*this);
        else
            made = std::make_shared<T>();
        T& ref = *made;
        extensionIndex_.emplace(std::type_index(typeid(T)), extensions_.size());
        extensions_.push_back(std::move(made));
        return ref;
    }
    template <class T> bool HasExtension() const {
        std::lock_guard lock(extensionMutex_);
        return extensionIndex_.count(std::type_index(typeid(T))) != 0;
    }

    // Asks every asset cache to drop what nothing references.
    Event<> unloadUnusedAssets;

private:
    friend class Object;
    friend class SceneObject;
    friend class Behaviour;
    void QueueDestroy(Object* object);
    void RegisterBehaviour(Behaviour* behaviour);
    std::vector<std::shared_ptr<SceneObject>>& RootList(bool persistent) {
        return persistent ? persistentRoots_ : sceneRoots_;
    }

    void AdvanceClocks();
    void RunEvents();
    void StartNewBehaviours();
    template <class F> void ForEachLive(F&& call);
    void FinishDestroys();
    void ApplySceneLoad();
    void DestroyAll();

    EngineSettings settings_;
    std::shared_ptr<Clock> clock_;
    Application app_;
    Time time_;
    double realStart_ = 0, lastReal_ = 0;
    std::unique_ptr<ComponentRegistry> components_;
    std::unique_ptr<ThreadPool> workers_;
    RoutineScheduler routines_{time_};
    Gui gui_;
    Event<> systems_[3];

    std::vector<std::shared_ptr<SceneObject>> sceneRoots_;
    std::vector<std::shared_ptr<SceneObject>> persistentRoots_;
    std::vector<Ref<Behaviour>> behaviours_;
    std::vector<std::weak_ptr<Object>> pendingDestroy_;

    std::map<std::string, std::function<void()>, std::less<>> sceneBuilders_;
    std::string activeScene_;
    struct SceneRequest {
        std::string name;
        LoadSceneMode mode;
    };
    std::optional<SceneRequest> pendingScene_;

    mutable std::recursive_mutex extensionMutex_; // an extension's constructor may ask for another
    std::vector<std::shared_ptr<void>> extensions_;
    std::map<std::type_index, std::size_t> extensionIndex_;

    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
    std::vector<std::function<void()>> runningPosted_;
};

} // namespace engine
