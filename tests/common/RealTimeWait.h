#pragma once
// Waiting for real network or worker-thread work while the engine runs in virtual time: frames run back to
// back until the condition holds or the real-time bound passes.
#include "engine/core/Engine.h"

#include <chrono>
#include <functional>
#include <limits>

namespace testing_support {

inline bool RunUntilReal(engine::Engine& e, const std::function<bool()>& done, double maxSeconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    e.RunUntil([&] { return done() || std::chrono::steady_clock::now() > deadline; }, std::numeric_limits<int>::max());
    return done();
}

} // namespace testing_support
