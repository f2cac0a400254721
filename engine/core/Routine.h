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
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

class RoutineTask;

class [[nodiscard]] Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        RoutineTask* task = nullptr;          // the started routine this frame belongs to
        std::coroutine_handle<> continuation; // the awaiting parent, if any
        std::exception_ptr error;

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
                return child.h_;
            }
            void await_resume() {
                if (child.h_ && child.h_.promise().error) std::rethrow_exception(child.h_.promise().error);
            }
        };
        return ChildAwaiter{std::move(*this)};
    }

private:
    friend class RoutineTask;
    explicit Routine(Handle h) : h_(h) {}
    void Reset() {
        if (h_) h_.destroy();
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

// What a suspended routine waits for. Kept in its RoutineTask; the scheduler tests it each frame.
struct WaitState {
    enum class Kind { None, NextFrame, EndOfFrame, GameTime, RealTime, Predicate, Instruction };
    Kind kind = Kind::None;
    int64_t frame = 0;            // frame in which the wait began; nothing resumes in that same pass
    bool fromEndOfFrame = false;  // began during the end-of-frame pass
    double until = 0;             // for the two time waits
    std::function<bool()> ready;  // for predicates
    YieldInstruction* instruction = nullptr;
};

namespace detail {
// Records a wait for the routine of handle h. Defined in Routine.cpp; reads the running engine's clocks.
void BeginWait(Routine::Handle h, WaitState wait);

struct WaitAwaiter {
    WaitState wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) { BeginWait(h, std::move(wait)); }
    void await_resume() const noexcept {}
};
} // namespace detail

struct NextFrame {
    auto operator co_await() const { return detail::WaitAwaiter{{WaitState::Kind::NextFrame}}; }
};
struct EndOfFrame {
    auto operator co_await() const { return detail::WaitAwaiter{{WaitState::Kind::EndOfFrame}}; }
};
struct WaitForSeconds {
    double seconds;
    detail::WaitAwaiter operator co_await() const;
};
struct WaitForRealSeconds {
    double seconds;
    detail::WaitAwaiter operator co_await() const;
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
    template <class G> PredicateWait(G&& condition) : condition_(std::forward<G>(condition)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        // The wait object lives until the routine resumes, so the task may point at it.
        BeginWait(h, {.kind = WaitState::Kind::Predicate,
                      .ready = [this] { return static_cast<bool>(condition_()) == Expected; }});
    }
    void await_resume() const noexcept {}

private:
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
    return detail::WaitAwaiter{{.kind = WaitState::Kind::Instruction, .instruction = this}};
}

// A started routine: the root frame, the frame to resume next and what it waits for.
class RoutineTask {
public:
    explicit RoutineTask(Routine routine);
    ~RoutineTask() = default; // the Routine member destroys the frames
    RoutineTask(const RoutineTask&) = delete;
    RoutineTask& operator=(const RoutineTask&) = delete;

    bool Done() const { return done_; }
    // Whether the wait is over in the given pass of the frame loop.
    bool Ready(bool endOfFramePass) const;
    // Resumes the routine; the caller keeps the task alive for the duration.
    void Resume();

private:
    friend void detail::BeginWait(Routine::Handle, WaitState);
    friend struct Routine::promise_type;
    Routine root_;
    std::coroutine_handle<> leaf_; // the innermost awaiting frame
    WaitState wait_;
    bool done_ = false;
};

class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::weak_ptr<RoutineTask> t) : task_(std::move(t)) {}
    // True while the routine is running or waiting.
    bool Running() const {
        auto t = task_.lock();
        return t && !t->Done();
    }
    explicit operator bool() const { return Running(); }

private:
    friend class RoutineScope;
    std::weak_ptr<RoutineTask> task_;
};

// Owns started routines. Destroying the scope stops them all.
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
    std::size_t Count() const;

private:
    std::vector<std::shared_ptr<RoutineTask>> tasks_;
};

// Steps the started routines of one engine; owned by the engine.
class RoutineScheduler {
public:
    void Add(std::weak_ptr<RoutineTask> task) { tasks_.push_back(std::move(task)); }
    // Resumes every routine whose wait is over. Routines started during the pass are stepped from the next one.
    void Step(bool endOfFramePass);
    std::size_t Count() const { return tasks_.size(); }

private:
    std::vector<std::weak_ptr<RoutineTask>> tasks_;
};

} // namespace engine
