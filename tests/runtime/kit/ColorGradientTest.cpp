/*
 * Checks the colour ColorGradient::Evaluate returns at, between and beyond its keys, and without
 * keys.
 */
#include "runtime/kit/particles/ColorGradient.h"

#include <gtest/gtest.h>

using resident::ColorGradient;

namespace {

TEST(ColorGradientTest, BlendsBetweenKeysAndHoldsTheEnds) {
    ColorGradient gradient{{{0.2f, {1, 0, 0, 1}}, {0.6f, {0, 0, 1, 0}}, {1.0f, {0, 1, 0, 1}}}};
    EXPECT_EQ(gradient.Evaluate(0), (engine::Color{1, 0, 0, 1}));
    EXPECT_EQ(gradient.Evaluate(0.2f), (engine::Color{1, 0, 0, 1}));
    // 0.3 lies a quarter of the way from 0.2 to 0.6, so red and alpha fall to 0.75 while blue
    // rises to 0.25.
    engine::Color quarter = gradient.Evaluate(0.3f);
    EXPECT_FLOAT_EQ(quarter.r, 0.75f);
    EXPECT_FLOAT_EQ(quarter.b, 0.25f);
    EXPECT_FLOAT_EQ(quarter.a, 0.75f);
    engine::Color late = gradient.Evaluate(0.8f);
    EXPECT_FLOAT_EQ(late.b, 0.5f);
    EXPECT_FLOAT_EQ(late.g, 0.5f);
    EXPECT_EQ(gradient.Evaluate(2), (engine::Color{0, 1, 0, 1}));
    EXPECT_EQ(ColorGradient{}.Evaluate(0.5f), engine::Color{}); // no keys: white
}

} // namespace
