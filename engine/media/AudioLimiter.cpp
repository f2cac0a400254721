#include "engine/media/AudioLimiter.h"

#include <algorithm>
#include <cmath>

namespace engine {

void AudioLimiter::Process(std::span<float> samples) {
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    gain_ += (1 - gain_) * kRecovery;
    if (peak * kHeadroom * gain_ > kCeiling)
        gain_ = kCeiling / (peak * kHeadroom);
    const float k = kHeadroom * gain_;
    for (float& s : samples)
        s = std::clamp(s * k, -kCeiling, kCeiling); // a rounding error past the ceiling at most
}

} // namespace engine
