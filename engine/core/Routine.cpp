#include "engine/core/Routine.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

#include <algorithm>

namespace engine {

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(Handle h) noexcept {
    auto& p = h.promise();
    if (p.continuation) return p.continuation;
    // The root frame ended: the routine is done. A failure nothing caught ends up in the error log.
    if (p.task) p.task->done_ = true;
    if (p.error) {
        try {
            std::rethrow_exception(p.error);
        } catch (const std::exception& e) {
            Log::Exception(std::string("Routine failed: ") + e.what());
        } catch (...) {
            Log::Exception("Routine failed");
        }
    }
    return std::noop_coroutine();
}

namespace detail {
void BeginWait(Routine::Handle h, WaitState wait) {
    RoutineTask* task = h.promise().task;
    const Engine& e = Engine::Current();
    wait.frame = e.GetTime().frameCount;
    wait.fromEndOfFrame = e.InEndOfFramePass();
    task->leaf_ = h;
    task->wait_ = std::move(wait);
}
} // namespace detail

detail::WaitAwaiter WaitForSeconds::operator co_await() const {
    return {{.kind = WaitState::Kind::GameTime, .until = Engine::Current().GetTime().time + seconds}};
}

detail::WaitAwaiter WaitForRealSeconds::operator co_await() const {
    return {{.kind = WaitState::Kind::RealTime, .until = Engine::Current().GetTime().realtimeSinceStartup + seconds}};
}

RoutineTask::RoutineTask(Routine routine) : root_(std::move(routine)) {
    root_.h_.promise().task = this;
    leaf_ = root_.h_;
}

bool RoutineTask::Ready(bool endOfFramePass) const {
    using K = WaitState::Kind;
    const Time& t = Engine::Current().GetTime();
    if (wait_.kind == K::EndOfFrame) {
        if (!endOfFramePass) return false;
        return t.frameCount > wait_.frame || !wait_.fromEndOfFrame;
    }
    if (endOfFramePass || t.frameCount <= wait_.frame) return false;
    switch (wait_.kind) {
    case K::None:
    case K::NextFrame: return true;
    case K::GameTime: return t.time >= wait_.until;
    case K::RealTime: return t.realtimeSinceStartup >= wait_.until;
    case K::Predicate: return wait_.ready();
    case K::Instruction: return !wait_.instruction->IsWaiting();
    case K::EndOfFrame: break;
    }
    return false;
}

void RoutineTask::Resume() {
    if (done_) return;
    wait_ = {};
    leaf_.resume();
    if (root_.Done()) {
        done_ = true;
        root_ = Routine(); // release the frame, and what it holds, now rather than when the owner goes
    }
}

RoutineHandle RoutineScope::Start(Routine routine) {
    std::erase_if(tasks_, [](const auto& t) { return t->Done(); });
    if (!routine.Valid()) return {};
    auto task = std::make_shared<RoutineTask>(std::move(routine));
    tasks_.push_back(task);
    task->Resume();
    if (!task->Done()) Engine::Current().Routines().Add(task);
    return RoutineHandle(task);
}

void RoutineScope::Stop(const RoutineHandle& handle) {
    auto target = handle.task_.lock();
    if (!target) return;
    std::erase(tasks_, target);
}

void RoutineScope::StopAll() {
    // Release outside the vector: destroying a frame may run destructors that start or stop routines here.
    auto stopped = std::move(tasks_);
    tasks_.clear();
    stopped.clear();
}

std::size_t RoutineScope::Count() const {
    return static_cast<std::size_t>(std::count_if(tasks_.begin(), tasks_.end(), [](auto& t) { return !t->Done(); }));
}

void RoutineScheduler::Step(bool endOfFramePass) {
    // One pass resumes what is due and compacts out what ended or was stopped. Routines started during the
    // pass are appended behind it and kept for the next one.
    const std::size_t n = tasks_.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        auto task = tasks_[i].lock(); // keeps the frame alive if the routine stops itself
        if (!task) continue;
        if (!task->Done() && task->Ready(endOfFramePass)) task->Resume();
        if (task->Done() || tasks_[i].expired()) continue;
        if (kept != i) tasks_[kept] = std::move(tasks_[i]);
        ++kept;
    }
    tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(kept), tasks_.begin() + static_cast<std::ptrdiff_t>(n));
}

} // namespace engine
