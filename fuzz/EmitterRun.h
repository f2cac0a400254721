#pragma once
// Runs an emitter for a few frames on a configuration read by one of the description readers, so the
// settings a file may hold also go through the simulation.
#include "runtime/kit/particles/Particle2D.h"
#include "runtime/kit/particles/Particle2DConfig.h"

#include <memory>

namespace fuzz_support {

inline void RunEmitter(const resident::Particle2DConfig& config) {
    resident::Particle2D emitter;
    emitter.Init(nullptr, true);
    emitter.SetParticle2DConfigVO(std::make_shared<resident::Particle2DConfig>(config), true);
    for (int frame = 0; frame < 3; ++frame)
        emitter.AdvanceTime(1.0f / 60);
}

} // namespace fuzz_support
