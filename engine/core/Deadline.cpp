#include "engine/core/Deadline.h"

#include "engine/core/Engine.h"

#include <algorithm>
#include <utility>

namespace engine {

void Deadline::Start(double seconds, std::function<void()> onExpired) {
    Engine& e = Engine::Current();
    due_ = e.GetClock().SteadySeconds() + seconds;
    frame_ = e.GetTime().frameCount;
    onExpired_ = std::move(onExpired);
    tick_ = e.AddSystem(Phase::Input, [this] { Check(); });
}

void Deadline::Stop() {
    tick_.Reset();
    onExpired_ = nullptr;
}

double Deadline::Remaining() const {
    if (!Pending())
        return 0;
    return std::max(0.0, due_ - Engine::Current().GetClock().SteadySeconds());
}

void Deadline::Check() {
    Engine& e = Engine::Current();
    if (e.GetTime().frameCount <= frame_ || Remaining() > 0)
        return;
    // The handler may restart or destroy this deadline: take it out first and touch nothing after the call.
    tick_.Reset();
    auto expired = std::exchange(onExpired_, nullptr);
    if (expired)
        expired();
}

} // namespace engine
