#pragma once
// Runs one piece of game code (a hook, a posted task, a destructor's last save): a failure escaping it is
// logged as "Uncaught failure: <what>" and goes no further, so it neither stops the frame nor ends the
// program from a destructor.
//   engine::Guarded([&] { behaviour.OnDestroy(); });
#include "engine/core/Log.h"

#include <exception>
#include <string>

namespace engine {

template <class F> void Guarded(F&& call) noexcept {
    try {
        call();
    } catch (const std::exception& e) {
        Log::Exception(std::string("Uncaught failure: ") + e.what());
    } catch (...) {
        Log::Exception("Uncaught failure");
    }
}

} // namespace engine
