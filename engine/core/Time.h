#pragma once
// Frame time as the frame loop sees it. Game time (time, deltaTime) is scaled by timeScale; the unscaled and
// real-time figures are not.
#include <cstdint>

namespace engine {

struct Time {
    double time = 0;      // game seconds since start, scaled
    double deltaTime = 0; // game seconds of this frame, scaled
    double unscaledTime = 0;
    double unscaledDeltaTime = 0;
    double realtimeSinceStartup = 0; // the steady clock since the engine started (virtual in test mode)
    double fixedTime = 0;
    double fixedDeltaTime = 0.02;
    double maximumDeltaTime = 1.0 / 3.0;
    float timeScale = 1;
    int64_t frameCount = 0; // the current frame; 0 before the first

    // The time of the running engine.
    static Time& Current();
};

} // namespace engine
