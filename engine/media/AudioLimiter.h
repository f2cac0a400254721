#pragma once
// Keeps a mix from clipping: every sample is scaled by a headroom gain (sounds added together rarely need
// more), and where a block would still go past full scale the gain drops at once to what fits, then
// recovers slowly over the following blocks, so loud moments are turned down rather than cut off.
//
//   engine::AudioLimiter limiter;
//   limiter.Process(samples);   // every |sample| <= kCeiling afterwards
#include <span>

namespace engine {

class AudioLimiter {
public:
    // Half of full scale for each sound at full volume: two loud sounds together still fit.
    static constexpr float kHeadroom = 0.5f;
    // The loudest a sample gets, just below full scale.
    static constexpr float kCeiling = 0.98f;
    // The share of the lost gain won back per block (a block is a frame's worth, about 1/60 s).
    static constexpr float kRecovery = 0.05f;

    void Process(std::span<float> samples);
    float gain() const { return gain_; }

private:
    float gain_ = 1; // on top of the headroom
};

} // namespace engine
