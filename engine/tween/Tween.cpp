/*
 * Keeps the list of running tweens and advances it once a frame in the engine's tween phase.
 * Tweens::To builds a state, Add registers it, and the caller gets a weak handle whose setters
 * change that state in place. Step waits out the delay, captures the start value, applies eased
 * progress and handles loops and completion. Killing only marks a state finished; Step takes it
 * off the list at the end of its pass.
 */
#include "engine/tween/Tween.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"

#include <algorithm>
#include <cmath>

namespace engine {

struct Tweens::SystemHandle {
    Subscription subscription;
};

Tween& Tween::SetEase(Ease ease) {
    // The handle is weak, so once the list has let go of the state, this and the other setters do
    // nothing.
    if (auto s = state_.lock())
        s->ease = ease;
    return *this;
}

Tween& Tween::SetDelay(float seconds) {
    if (auto s = state_.lock())
        s->delay = std::max(0.0f, seconds);
    return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
    if (auto s = state_.lock()) {
        // Any negative count becomes -1, for ever; 0 is raised to one play.
        s->loops = loops < 0 ? -1 : std::max(1, loops);
        s->loopType = type;
    }
    return *this;
}

Tween& Tween::SetUpdate(bool ignoreTimeScale) {
    if (auto s = state_.lock())
        s->ignoreTimeScale = ignoreTimeScale;
    return *this;
}

Tween& Tween::OnComplete(std::function<void()> onComplete) {
    if (auto s = state_.lock())
        s->onComplete = std::move(onComplete);
    return *this;
}

void Tween::Kill(bool complete) {
    // A finished state may still be in the list, so the flag is checked to keep completion from
    // running again.
    if (auto s = state_.lock(); s && !s->finished)
        Tweens::Finish(*s, complete);
}

bool Tween::IsActive() const {
    auto s = state_.lock();
    return s && !s->finished;
}

Tweens::Tweens(Engine& engine) : engine_(engine), system_(std::make_unique<SystemHandle>()) {
    system_->subscription = engine.AddSystem(Phase::Tweens, [this] { Step(); });
}

// Defined here, where SystemHandle is complete, as the unique_ptr needs that to delete it.
Tweens::~Tweens() = default;

Quaternion Tweens::Lerp(Quaternion a, Quaternion b, float k) {
    // q and -q are the same rotation, so a negative dot means the long way round; flipping b takes
    // the short one.
    float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (dot < 0)
        b = {-b.x, -b.y, -b.z, -b.w}, dot = -dot;
    float wa = 1 - k, wb = k;
    // For nearly equal rotations sin(theta) approaches 0 and the division would blow up, so the
    // linear weights stay and the normalization below restores unit length.
    if (dot < 0.9995f) {
        float theta = std::acos(std::min(dot, 1.0f));
        float s = std::sin(theta);
        wa = std::sin((1 - k) * theta) / s;
        wb = std::sin(k * theta) / s;
    }
    Quaternion q{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
    float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

Tween Tweens::Add(Object* target, float duration, std::shared_ptr<detail::TweenState> state) {
    state->target = target;
    if (auto* c = dynamic_cast<Component*>(target))
        state->owner = &c->gameObject();
    else
        state->owner = dynamic_cast<SceneObject*>(target);
    state->duration = std::max(0.0f, duration);
    Tween handle(state);
    // The handle is made first because the state is moved into the list here.
    Engine::Current().Extension<Tweens>().tweens_.push_back(std::move(state));
    return handle;
}

void Tweens::Finish(detail::TweenState& s, bool complete) {
    // Marked before any callback runs, so a callback that kills the same target again passes over
    // this tween.
    s.finished = true;
    if (!complete || !s.target)
        return;
    // A tween killed during its delay has no start value yet, and apply interpolates from it.
    if (!s.started)
        s.capture();
    // An even number of yoyo passes ends back at the start: 2 loops finish at 0, 3 at 1. Endless
    // ones jump to the end value.
    bool backwards = s.loopType == LoopType::Yoyo && s.loops > 0 && s.loops % 2 == 0;
    s.apply(backwards ? 0.0f : 1.0f);
    if (s.onComplete)
        s.onComplete();
}

bool Tweens::Matches(const detail::TweenState& s, Object* target) {
    // Finished states stay listed until the next Step, so they must not be matched or counted.
    return !s.finished && target && (s.target.Get() == target || s.owner.Get() == target);
}

int Tweens::Kill(Object* target, bool complete) {
    auto& self = Engine::Current().Extension<Tweens>();
    // Completion callbacks may start or kill tweens: work on a copy.
    auto tweens = self.tweens_;
    int killed = 0;
    for (auto& s : tweens)
        if (Matches(*s, target)) {
            Finish(*s, complete);
            ++killed;
        }
    return killed;
}

int Tweens::Count(Object* target) {
    auto& self = Engine::Current().Extension<Tweens>();
    return static_cast<int>(
        std::count_if(self.tweens_.begin(), self.tweens_.end(), [target](auto& s) { return Matches(*s, target); }));
}

void Tweens::Step() {
    const Time& time = engine_.GetTime();
    const std::size_t n = tweens_.size(); // tweens added during the pass start next frame
    for (std::size_t i = 0; i < n; ++i) {
        // Holds its own shared pointer and goes by index, since a callback may add tweens and
        // reallocate the vector.
        auto s = tweens_[i];
        if (s->finished)
            continue;
        if (!s->target) { // the target is gone: the tween goes with it
            s->finished = true;
            continue;
        }
        float dt = static_cast<float>(s->ignoreTimeScale ? time.unscaledDeltaTime : time.deltaTime);
        if (s->delay > 0) {
            // Time left over from the delay is played at once: with 0.1 s to wait and a 0.25 s
            // frame, the tween advances by 0.15 s.
            s->delay -= dt;
            if (s->delay > 0)
                continue;
            dt = -s->delay;
            s->delay = 0;
        }
        if (!s->started) {
            s->started = true;
            s->capture();
        }
        s->elapsed += dt;
        bool loopEnded = s->elapsed >= s->duration;
        // A zero duration goes straight to the end, without dividing by it.
        float k = s->duration > 0 ? std::min(s->elapsed / s->duration, 1.0f) : 1.0f;
        // Odd yoyo passes feed the curve 1 - k, so they retrace the same eased path in reverse.
        bool backwards = s->loopType == LoopType::Yoyo && s->loopsDone % 2 == 1;
        try {
            s->apply(Evaluate(s->ease, backwards ? 1 - k : k));
            if (!loopEnded)
                continue;
            ++s->loopsDone;
            if (s->loops < 0 || s->loopsDone < s->loops) {
                // Carries the overshoot into the next loop to keep the rhythm: a 0.3 s loop that
                // reached 0.35 s goes on from 0.05 s.
                s->elapsed = s->duration > 0 ? std::fmod(s->elapsed - s->duration, s->duration) : 0;
                continue;
            }
            s->finished = true;
            if (s->onComplete)
                s->onComplete();
        } catch (const std::exception& e) {
            // An exception from apply or the completion callback ends only this tween; the rest of
            // the pass goes on.
            s->finished = true;
            Log::Exception(std::string("Tween failed: ") + e.what());
        }
    }
    // Removal waits until the loop is over, so indexes stay valid during the pass.
    std::erase_if(tweens_, [](auto& s) { return s->finished; });
}

} // namespace engine
