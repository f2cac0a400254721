#include "engine/core/Routine.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

namespace engine {

void* Routine::promise_type::operator new(std::size_t bytes) {
    // Frames made off the main thread, or with no engine running, come from the general heap.
    RoutinePool* pool = nullptr;
    if (Engine::HasCurrent() && Engine::Current().IsMainThread())
        pool = Engine::Current().Routines().pool_.get();
    return RoutinePool::AllocateFrame(pool, bytes);
}

void Routine::promise_type::operator delete(void* frame, std::size_t) noexcept {
    RoutinePool::ReleaseFrame(frame);
}

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(Handle h) noexcept {
    auto& p = h.promise();
    if (p.continuation) {
        detail::SetLeaf(p.task, p.continuation);
        return p.continuation;
    }
    // The root frame ended: the routine is done. A failure nothing caught ends up in the error log.
    if (p.task)
        p.task->done_ = true;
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

detail::TimeAwaiter WaitForSeconds::operator co_await() const {
    return {WaitState::Kind::GameTime, Engine::Current().GetTime().time + seconds};
}

detail::TimeAwaiter WaitForRealSeconds::operator co_await() const {
    return {WaitState::Kind::RealTime, Engine::Current().GetTime().realtimeSinceStartup + seconds};
}

RoutineTask::RoutineTask(Routine routine) {
    const Routine::Handle root = std::exchange(routine.h_, {});
    assert(root == Root()); // placed by RoutinePool::TakeTaskRoom
    root.promise().task = this;
    leaf_ = root;
}

bool RoutineTask::ReadyOtherwise(bool endOfFramePass, const RoutineScheduler& scheduler) const {
    const Time& t = scheduler.time_;
    using K = WaitState::Kind;
    if (wait_.kind == K::EndOfFrame) {
        if (!endOfFramePass)
            return false;
        return WaitState::FrameStamp(t.frameCount) != wait_.frame || !wait_.fromEndOfFrame;
    }
    if (endOfFramePass || WaitState::FrameStamp(t.frameCount) == wait_.frame)
        return false;
    switch (wait_.kind) {
    case K::Ended:
        return false;
    case K::None:
    case K::Running:
    case K::NextFrame:
        return true;
    case K::GameTime:
        return t.time >= wait_.until;
    case K::RealTime:
        return t.realtimeSinceStartup >= wait_.until;
    case K::Poll:
        return wait_.poll.ready(wait_.poll.waiter);
    case K::EndOfFrame:
        break;
    }
    return false;
}

void RoutineTask::Begin(std::uint32_t frame, bool endOfFramePass) {
    wait_.frame = frame;
    wait_.fromEndOfFrame = endOfFramePass;
    wait_.kind = WaitState::Kind::Running;
    leaf_.resume();
    // Suspended with nothing recorded: by a NextFrame wait or an awaiter of another kind (see Resume).
    if (wait_.kind == WaitState::Kind::Running)
        wait_.kind = WaitState::Kind::NextFrame;
}

RoutineTask::~RoutineTask() {
    Finish();
}

void RoutineTask::Resume() {
    if (wait_.kind != WaitState::Kind::NextFrame) // the wait that just ended
        wait_.kind = WaitState::Kind::NextFrame;
    leaf_.resume();
}

bool RoutineTask::Running() const {
    // With no engine left no pass is resuming anything.
    return wait_.kind == WaitState::Kind::Running ||
           (Engine::HasCurrent() && Engine::Current().Routines().resuming_ == this);
}

void RoutineTask::Stop() {
    if (done_)
        return;
    done_ = true;
    if (Running()) {
        // The frame that called this may still be on the stack: only cut the ties now. The owner of the task
        // frees it, frames and all, once the resume has returned.
        if (scope_)
            scope_->Detach(*this);
        weak_.Invalidate();
        return;
    }
    Finish();
}

void RoutineTask::Finish() {
    done_ = true;
    wait_.kind = WaitState::Kind::Ended;
    if (scope_)
        scope_->Detach(*this);
    weak_.Invalidate();
    // Released here rather than when the owner goes. Destroying the frames may run destructors that start or
    // stop routines; the task is out of every list by now.
    if (std::exchange(framesLive_, false))
        Root().destroy();
}

void RoutineScope::Attach(RoutineTask& task) {
    task.scope_ = this;
    task.scopeIndex_ = tasks_.size();
    tasks_.push_back(&task);
}

void RoutineScope::Detach(RoutineTask& task) {
    RoutineTask* last = tasks_.back();
    tasks_[task.scopeIndex_] = last;
    last->scopeIndex_ = task.scopeIndex_;
    tasks_.pop_back();
    task.scope_ = nullptr;
}

RoutineHandle RoutineScope::Start(Routine routine) {
    if (!routine.Valid())
        return {};
    RoutineScheduler& scheduler = Engine::Current().Routines();
    RoutineTask* task = scheduler.Make(std::move(routine));
    Attach(*task);
    // From here on this scope may be gone: the routine may have destroyed its owner.
    task->Begin(WaitState::FrameStamp(scheduler.time_.frameCount), scheduler.endOfFramePass_);
    if (task->Done()) {
        scheduler.Free(task);
        return {};
    }
    scheduler.tasks_.push_back(task);
    return RoutineHandle(task->weak_.GetWeak(task));
}

void RoutineScope::Stop(const RoutineHandle& handle) {
    RoutineTask* target = handle.task_.Get();
    if (target && target->scope_ == this)
        target->Stop();
}

void RoutineScope::StopAll() {
    // Cut every tie first: destroying a frame may run destructors that start routines here, and those live on.
    auto stopping = std::move(tasks_);
    tasks_.clear();
    for (RoutineTask* task : stopping)
        task->scope_ = nullptr;
    for (RoutineTask* task : stopping)
        task->Stop();
}

RoutineScheduler::~RoutineScheduler() {
    // Every owner has normally stopped its routines by now; any left end here, before their memory goes.
    // Indices: destroying a frame may start another routine, which ends here too.
    for (std::size_t i = 0; i < tasks_.size(); ++i)
        tasks_[i]->Stop();
    for (RoutineTask* task : tasks_)
        Free(task);
    RoutinePool::Retire(std::move(pool_));
}

RoutineTask* RoutineScheduler::Make(Routine routine) {
    static_assert(sizeof(RoutineTask) <= RoutinePool::kTaskRoom && sizeof(RoutineTask) % 8 == 0);
    void* room = RoutinePool::TakeTaskRoom(routine.h_.address(), sizeof(RoutineTask));
    return new (room) RoutineTask(std::move(routine));
}

void RoutineScheduler::Free(RoutineTask* task) {
    void* frame = task->Root().address();
    task->~RoutineTask(); // releases the frames; may start routines, which take other blocks
    RoutinePool::ReleaseTaskRoom(frame);
}

void RoutineScheduler::Step(bool endOfFramePass) {
    endOfFramePass_ = endOfFramePass;
    if (endOfFramePass)
        Pass<true>();
    else
        Pass<false>();
    endOfFramePass_ = false;
}

template <bool EndOfFramePass> void RoutineScheduler::Pass() {
    // One pass resumes what is due and compacts out what ended or was stopped. Routines started during the
    // pass are appended behind it and kept for the next one. Indices, not iterators: starts may grow the list.
    // One pass of each kind, so that the test of a next-frame wait reads nothing but the task.
    const std::size_t n = tasks_.size();
    const std::uint32_t frame = WaitState::FrameStamp(time_.frameCount);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        RoutineTask* task = tasks_[i];
        if (task->Ready(EndOfFramePass, frame, *this)) { // never for one that ended
            resuming_ = task;
            task->Resume();
            resuming_ = nullptr;
        }
        if (task->Done()) [[unlikely]] {
            Free(task); // releases the frames of a routine that just ended
            continue;
        }
        if (kept != i) [[unlikely]] // only once one has ended in this pass
            tasks_[kept] = task;
        ++kept;
    }
    tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(kept), tasks_.begin() + static_cast<std::ptrdiff_t>(n));
}

} // namespace engine
