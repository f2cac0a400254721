#pragma once
// Frame-stepped routines on C++20 coroutines.
//
//   engine::Routine Blink(engine::SceneObject& light) {
//       for (;;) {
//           light.SetActive(!light.ActiveSelf());
//           co_await engine::WaitForSeconds{0.5};   // game time
//       }
//   }
//   behaviour.StartRoutine(Blink(obj));             // runs now up to the first wait
//
// Waits: NextFrame, EndOfFrame, WaitForSeconds (game time), WaitForRealSeconds, WaitUntil / WaitWhile (a
// predicate asked once per frame), any YieldInstruction (IsWaiting asked once per frame) and another
// Routine (`co_await Child()`), which runs at once and resumes its parent when it ends.
//
// A Routine object owns its coroutine frame. Stopping a running routine destroys its frame and with it,
// level by level, every routine it is awaiting. Routines are owned by a RoutineScope (each Behaviour has one)
// and never outlive it.
//
// Main thread only. The scheduler keeps started routines in a plain list it compacts after each pass, so a
// resume costs about one indirect call: no reference count, no lock, no allocation. A started routine's
// state sits in front of its frame, in memory of the scheduler's pool, so a pass walks one cache line of
// state per routine, with the frame on the next.
#include "engine/core/RoutinePool.h"
#include "engine/core/Time.h"
#include "engine/core/Weak.h"

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

class RoutineTask;

namespace detail {
// The frame a started routine resumes next, kept by the awaits that pass control between its levels.
inline void SetLeaf(RoutineTask* task, std::coroutine_handle<> leaf);
} // namespace detail

class [[nodiscard]] Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        RoutineTask* task = nullptr;          // the started routine this frame belongs to
        std::coroutine_handle<> continuation; // the awaiting parent, if any
        std::exception_ptr error;

        // Frames come from the running engine's scheduler, each with room in front for the task that runs it
        // (RoutinePool.h).
        static void* operator new(std::size_t bytes);
        static void operator delete(void* frame, std::size_t bytes) noexcept;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(Handle h) noexcept;
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(h_); }
    bool Done() const { return !h_ || h_.done(); }

    // Awaiting a child routine: it starts at once and the parent resumes when it ends. A failure inside the
    // child is raised again in the parent.
    auto operator co_await() && noexcept {
        struct ChildAwaiter {
            Routine child;
            bool await_ready() const noexcept { return child.Done(); }
            std::coroutine_handle<> await_suspend(Handle parent) noexcept {
                auto& p = child.h_.promise();
                p.task = parent.promise().task;
                p.continuation = parent;
                detail::SetLeaf(p.task, child.h_);
                return child.h_;
            }
            void await_resume() {
                if (child.h_ && child.h_.promise().error)
                    std::rethrow_exception(child.h_.promise().error);
            }
        };
        return ChildAwaiter{std::move(*this)};
    }

private:
    friend class RoutineTask;
    friend class RoutineScheduler;
    explicit Routine(Handle h) : h_(h) {}
    void Reset() {
        if (h_)
            h_.destroy();
        h_ = {};
    }
    Handle h_;
};

// An object a routine can wait on; the frame loop asks IsWaiting once per frame and resumes the routine when
// it answers false.
class YieldInstruction {
public:
    virtual ~YieldInstruction() = default;
    virtual bool IsWaiting() = 0;
    auto operator co_await() noexcept;
};

// What a suspended routine waits for. Kept in its RoutineTask; the scheduler tests it each frame. Plain data,
// so that recording a wait costs a few stores.
struct WaitState {
    // Running: started and not yet suspended (RoutineTask::Begin). NextFrame is also the kind a routine
    // resumes under, and keeps when nothing else is recorded (RoutineTask::Resume). Ended: stopped or over,
    // waiting to be freed.
    enum class Kind : std::uint8_t { None, Running, Ended, NextFrame, EndOfFrame, GameTime, RealTime, Poll };
    // For predicates and wait objects: ready answers true when the wait is over. The waiter lives in the
    // suspended frame until it resumes.
    struct Polled {
        bool (*ready)(void* waiter);
        void* waiter;
    };

    Kind kind = Kind::None;
    bool fromEndOfFrame = false; // began during the end-of-frame pass
    // The frame in which the wait began, modulo 2^32 (FrameStamp): nothing resumes in that same pass. A wait
    // of exactly 2^32 frames lasts one frame more.
    std::uint32_t frame = 0;
    union {
        double until = 0; // for the two time waits
        Polled poll;      // for predicates and wait objects
    };

    static std::uint32_t FrameStamp(int64_t frameCount) { return static_cast<std::uint32_t>(frameCount); }
};

namespace detail {
// Records a wait for the routine of handle h; the caller fills in the rest (see RoutineTask::Resume for the
// frame it began in). Fields are written one by one: a wait built in the coroutine frame and copied over
// costs a stalled load on every resume.
inline WaitState& BeginWait(Routine::Handle h, WaitState::Kind kind);

struct KindAwaiter {
    WaitState::Kind kind;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { BeginWait(h, kind); }
    void await_resume() const noexcept {}
};

struct TimeAwaiter {
    WaitState::Kind kind;
    double until;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { BeginWait(h, kind).until = until; }
    void await_resume() const noexcept {}
};
} // namespace detail

struct NextFrame {
    // Nothing to record: a routine runs under this kind (RoutineTask::Resume), so a routine that waits for the
    // next frame again and again writes nothing to its task.
    std::suspend_always operator co_await() const noexcept { return {}; }
};
struct EndOfFrame {
    detail::KindAwaiter operator co_await() const { return {WaitState::Kind::EndOfFrame}; }
};
struct WaitForSeconds {
    double seconds;
    detail::TimeAwaiter operator co_await() const;
};
struct WaitForRealSeconds {
    double seconds;
    detail::TimeAwaiter operator co_await() const;
};
// Waits until the condition answers true (WaitWhile: false), asking it once per frame from the next one on.
// A named condition is used in place; a temporary one is kept inside the wait object.
//
// NOTE: g++ 12 destroys a temporary twice when it sits in a co_await expression and has a non-trivial
// destructor, so a lambda that captures such a value (a shared_ptr, a string) by copy must be named first:
//   auto ready = [request] { return request->isDone(); };
//   co_await engine::WaitUntil{ready};
// Lambdas capturing by reference or plain values are fine inline.
namespace detail {
template <class F, bool Expected> class PredicateWait {
public:
    // Never a copy or move in disguise: a PredicateWait does not convert to a condition, so copying one
    // through this constructor would not compile.
    // NOLINTNEXTLINE(bugprone-forwarding-reference-overload)
    template <class G> PredicateWait(G&& condition) : condition_(std::forward<G>(condition)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        // The wait object lives until the routine resumes, so the task may point at it.
        WaitState& wait = BeginWait(h, WaitState::Kind::Poll);
        wait.poll = {&Poll, const_cast<PredicateWait*>(this)};
    }
    void await_resume() const noexcept {}

private:
    static bool Poll(void* self) {
        return static_cast<bool>(static_cast<PredicateWait*>(self)->condition_()) == Expected;
    }
    F condition_; // a reference for a named condition, a value for a temporary one
};
} // namespace detail

template <class F> struct WaitUntil : detail::PredicateWait<F, true> {
    using detail::PredicateWait<F, true>::PredicateWait;
};
template <class F> struct WaitWhile : detail::PredicateWait<F, false> {
    using detail::PredicateWait<F, false>::PredicateWait;
};
template <class G> WaitUntil(G&&) -> WaitUntil<G>;
template <class G> WaitWhile(G&&) -> WaitWhile<G>;

inline auto YieldInstruction::operator co_await() noexcept {
    struct InstructionAwaiter {
        YieldInstruction* instruction;
        bool await_ready() const noexcept { return false; }
        void await_suspend(Routine::Handle h) const noexcept {
            WaitState& wait = detail::BeginWait(h, WaitState::Kind::Poll);
            wait.poll = {[](void* self) { return !static_cast<YieldInstruction*>(self)->IsWaiting(); }, instruction};
        }
        void await_resume() const noexcept {}
    };
    return InstructionAwaiter{this};
}

class RoutineScheduler;
class RoutineScope;

// A started routine: the root frame, the frame to resume next and what it waits for. Owned by the scheduler,
// which frees it when a pass finds it ended; its scope only points at it.
class RoutineTask {
public:
    explicit RoutineTask(Routine routine);
    ~RoutineTask(); // ends the routine if it has not ended
    RoutineTask(const RoutineTask&) = delete;
    RoutineTask& operator=(const RoutineTask&) = delete;

    bool Done() const { return done_; }
    // Whether the wait is over in the given pass of the frame loop.
    bool Ready(bool endOfFramePass, std::uint32_t frame, const RoutineScheduler& scheduler) const {
        if (wait_.kind == WaitState::Kind::NextFrame)
            return !endOfFramePass && frame != wait_.frame;
        return ReadyOtherwise(endOfFramePass, scheduler);
    }
    // Runs the routine up to its first wait, which begins in the given frame and pass. Until it suspends it
    // counts as Running, however deep the starts within starts.
    void Begin(std::uint32_t frame, bool endOfFramePass);
    // Resumes the routine from the scheduler's pass; a routine that ends, or is stopped while it runs, is
    // Done afterwards, and its owner frees it. The frame a wait began in only tells a routine started in
    // this frame from one that waited since an earlier one, and a pass never visits a task twice, so the
    // scheduler's resumes leave the recorded frame as it is: an earlier frame than any later pass.
    //
    // The routine runs as waiting for the next frame: a NextFrame wait records nothing, and an awaiter of
    // another kind that suspends it leaves it to be resumed in the next pass. A routine that waits for the
    // next frame again and again thus writes nothing to its task; the pass marks the task it resumes in the
    // scheduler instead, for Stop to tell.
    void Resume();
    // Ends the routine: its frames go now, or, when it is the one running, once its resume has returned.
    void Stop();

private:
    friend WaitState& detail::BeginWait(Routine::Handle, WaitState::Kind);
    friend void detail::SetLeaf(RoutineTask*, std::coroutine_handle<>);
    friend struct Routine::promise_type;
    friend class RoutineScope;
    friend class RoutineScheduler;
    // The scheduler's clock is read here only: a pass that passed it in would load it for every task.
    bool ReadyOtherwise(bool endOfFramePass, const RoutineScheduler& scheduler) const;
    bool Running() const; // on the stack: begun or resumed and not suspended since
    void Finish();

    Routine::Handle Root() { return Routine::Handle::from_address(this + 1); }

    // The task lies in front of its root frame, which owns it (RoutinePool.h): all of it in the cache line the
    // frame follows, so a pass reads one line per routine besides the frame itself, and writes none for a
    // routine that waits for the next frame again.
    RoutineScope* scope_ = nullptr; // the owning scope, until the routine ends
    WeakSource<RoutineTask> weak_;
    std::uint32_t scopeIndex_ = 0; // place in the scope's list, for removal in constant time
    bool done_ = false;
    bool framesLive_ = true; // until Finish destroys them
    WaitState wait_;
    std::coroutine_handle<> leaf_; // the innermost awaiting frame: the one to resume
};

class RoutineHandle {
public:
    RoutineHandle() = default;
    // True while the routine is running or waiting.
    bool Running() const {
        auto* t = task_.Get();
        return t && !t->Done();
    }
    explicit operator bool() const { return Running(); }

private:
    friend class RoutineScope;
    explicit RoutineHandle(Weak<RoutineTask> t) : task_(std::move(t)) {}
    Weak<RoutineTask> task_;
};

// Owns started routines. Destroying the scope stops them all. Start and Stop take constant time.
class RoutineScope {
public:
    RoutineScope() = default;
    ~RoutineScope() { StopAll(); }
    RoutineScope(const RoutineScope&) = delete;
    RoutineScope& operator=(const RoutineScope&) = delete;

    // Runs the routine up to its first wait and hands it to the running engine's frame loop.
    RoutineHandle Start(Routine routine);
    void Stop(const RoutineHandle& handle);
    void StopAll();
    std::size_t Count() const { return tasks_.size(); }

private:
    friend class RoutineTask;
    void Attach(RoutineTask& task);
    void Detach(RoutineTask& task);
    std::vector<RoutineTask*> tasks_; // the routines still running; the scheduler owns them
};

// Steps the started routines of one engine; owned by the engine.
class RoutineScheduler {
public:
    explicit RoutineScheduler(const Time& time) : time_(time) {}
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    // Resumes every routine whose wait is over and frees the ones that ended. Routines started during the
    // pass are stepped from the next one.
    void Step(bool endOfFramePass);
    std::size_t Count() const { return tasks_.size(); }
    bool InEndOfFramePass() const { return endOfFramePass_; }

private:
    friend class RoutineScope;
    friend class RoutineTask;
    friend struct Routine::promise_type;
    // The task is placed in front of the routine's root frame.
    RoutineTask* Make(Routine routine);
    void Free(RoutineTask* task);
    template <bool EndOfFramePass> void Pass();

    const Time& time_;
    bool endOfFramePass_ = false;
    RoutineTask* resuming_ = nullptr; // the task the pass is resuming, while it runs
    std::vector<RoutineTask*> tasks_;
    std::unique_ptr<RoutinePool> pool_ = std::make_unique<RoutinePool>(); // frames, with their tasks in front
};

namespace detail {
inline void SetLeaf(RoutineTask* task, std::coroutine_handle<> leaf) {
    task->leaf_ = leaf;
}

inline WaitState& BeginWait(Routine::Handle h, WaitState::Kind kind) {
    WaitState& wait = h.promise().task->wait_;
    wait.kind = kind;
    return wait;
}
} // namespace detail

} // namespace engine
