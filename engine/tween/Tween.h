#pragma once
// Tweens: a value of a target object animated from its current value to an end value over a duration of
// game time (or unscaled time), with an easing curve, loops, a delay and a completion callback. A tween
// belongs to its target: once the target is destroyed the tween is dropped without doing anything.
//
//   engine::Tween t = engine::DOScale(panel->transform(), 1.0f, 0.3f).SetEase(engine::Ease::OutBack);
//   t.OnComplete([] { ... });
//   engine::Tweens::Kill(&panel->transform());         // stops it where it is
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/tween/Ease.h"

#include <functional>
#include <memory>
#include <vector>

namespace engine {

class Engine;
class SceneObject;

enum class LoopType { Restart, Yoyo };

namespace detail {
struct TweenState;
}

// A handle to a running tween; setters return the handle for chaining. Reads as inactive once the tween
// completed or was killed.
class Tween {
public:
    Tween() = default;
    explicit Tween(std::weak_ptr<detail::TweenState> state) : state_(std::move(state)) {}

    Tween& SetEase(Ease ease);
    Tween& SetDelay(float seconds);
    // loops: how many times to play in all; -1 for ever.
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    // Runs on unscaled time when true, so it moves while the game is paused.
    Tween& SetUpdate(bool ignoreTimeScale);
    Tween& OnComplete(std::function<void()> onComplete);

    // Stops the tween; with complete, it first jumps to its end value and calls its completion.
    void Kill(bool complete = false);
    bool IsActive() const;

private:
    std::weak_ptr<detail::TweenState> state_;
};

namespace detail {
struct TweenState {
    Ref<Object> target;
    Ref<SceneObject> owner; // the target's object, so killing an object's tweens finds its components' too
    float duration = 0, delay = 0, elapsed = 0;
    Ease ease = Ease::OutQuad;
    int loops = 1, loopsDone = 0;
    LoopType loopType = LoopType::Restart;
    bool ignoreTimeScale = false, started = false, finished = false;
    std::function<void()> capture;    // reads the start value when the tween starts playing
    std::function<void(float)> apply; // sets the value for an eased progress
    std::function<void()> onComplete;
};
} // namespace detail

// The tweens of the running engine, stepped in the frame's tween phase.
class Tweens {
public:
    explicit Tweens(Engine& engine);
    ~Tweens();

    template <class T>
    static Tween To(Object* target, std::function<T()> get, std::function<void(T)> set, T end, float duration) {
        auto state = std::make_shared<detail::TweenState>();
        auto start = std::make_shared<T>();
        state->capture = [get = std::move(get), start] { *start = get(); };
        state->apply = [set = std::move(set), start, end](float k) { set(Lerp(*start, end, k)); };
        return Add(target, duration, std::move(state));
    }

    // Kills every tween of the target (for a scene object, also those of its components); answers how many.
    static int Kill(Object* target, bool complete = false);
    static int Count(Object* target);

    static float Lerp(float a, float b, float k) { return a + (b - a) * k; }
    static Vector2 Lerp(Vector2 a, Vector2 b, float k) { return {Lerp(a.x, b.x, k), Lerp(a.y, b.y, k)}; }
    static Vector3 Lerp(Vector3 a, Vector3 b, float k) {
        return {Lerp(a.x, b.x, k), Lerp(a.y, b.y, k), Lerp(a.z, b.z, k)};
    }
    static Color Lerp(Color a, Color b, float k) {
        return {Lerp(a.r, b.r, k), Lerp(a.g, b.g, k), Lerp(a.b, b.b, k), Lerp(a.a, b.a, k)};
    }
    static Quaternion Lerp(Quaternion a, Quaternion b, float k); // spherical, the short way round

private:
    friend class Tween;
    static Tween Add(Object* target, float duration, std::shared_ptr<detail::TweenState> state);
    void Step();
    static bool Matches(const detail::TweenState& s, Object* target);
    static void Finish(detail::TweenState& s, bool complete);

    Engine& engine_;
    std::vector<std::shared_ptr<detail::TweenState>> tweens_;
    struct SystemHandle;
    std::unique_ptr<SystemHandle> system_;
};

} // namespace engine
