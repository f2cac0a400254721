/*
 * Finds the launch record in the running engine and reads its bar, checking at each read that one
 * exists.
 */
#include "runtime/launch/LaunchSignals.h"

#include "engine/core/Engine.h"
#include "engine/ui/Image.h"

namespace resident {

float LaunchSignals::fillAmount() const {
    auto* bar = progress.Get();
    return bar ? bar->fillAmount() : 0.0f;
}

LaunchSignals& LaunchSignals::Current() {
    return engine::Engine::Current().Extension<LaunchSignals>();
}

} // namespace resident
