#pragma once
// Emitter settings for tests: nothing random, nothing moving, white, unless a test says otherwise.
#include "runtime/kit/particles/Particle2DConfig.h"

#include <memory>

namespace kit_test {

inline std::shared_ptr<resident::Particle2DConfig> StillConfig() {
    auto c = std::make_shared<resident::Particle2DConfig>();
    c->lifespan = 10;
    c->lifespanVariance = 0;
    c->startSizeVariance = c->endSizeVariance = 0;
    c->emitAngle = c->emitAngleVariance = 0;
    c->speed = c->speedVariance = 0;
    c->enableEndRotation = false;
    c->startColor = c->endColor = {1, 1, 1, 1};
    return c;
}

} // namespace kit_test
