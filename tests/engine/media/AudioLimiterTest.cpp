/*
 * Checks that the limiter scales samples by a fixed headroom and lowers its gain for a whole block
 * when the result would be too loud. The gain is kept between calls to Process, so the order of
 * blocks matters.
 */
#include "engine/media/AudioLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using engine::AudioLimiter;

namespace {

float Peak(const std::vector<float>& block) {
    float peak = 0;
    for (float s : block)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

TEST(AudioLimiterTest, QuietBlocksKeepTheirShapeAtTheHeadroom) {
    AudioLimiter limiter;
    std::vector<float> block{0.5f, -1.0f, 0.25f, 1.9f};
    limiter.Process(block);
    // Halving takes the largest sample, 1.9, to 0.95, which needs no further reduction, so the
    // gain stays 1.
    EXPECT_EQ(block, (std::vector<float>{0.25f, -0.5f, 0.125f, 0.95f}));
    EXPECT_FLOAT_EQ(limiter.gain(), 1);
}

TEST(AudioLimiterTest, ALoudBlockIsTurnedDownWholeAndTheGainComesBackSlowly) {
    AudioLimiter limiter;
    std::vector<float> loud{4, -2, 1, -4};
    limiter.Process(loud);
    EXPECT_FLOAT_EQ(Peak(loud), AudioLimiter::kCeiling);
    EXPECT_FLOAT_EQ(loud[1] / loud[0], -0.5f) << "turned down, not cut off";

    std::vector<float> quiet{1};
    limiter.Process(quiet);
    EXPECT_LT(quiet[0], AudioLimiter::kHeadroom) << "the gain recovers over blocks, not at once";
    float gain = limiter.gain();
    for (int i = 0; i < 200; ++i) {
        std::vector<float> block{1};
        limiter.Process(block);
        // The gain may not dip on the way back, and must be within 0.001 of 1 after these 200
        // one-sample blocks.
        EXPECT_GE(limiter.gain(), gain);
        gain = limiter.gain();
    }
    EXPECT_NEAR(gain, 1, 1e-3);
}

} // namespace
