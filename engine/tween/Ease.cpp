/*
 * Turns linear progress into eased progress. Evaluate settles both ends itself, so the formulas
 * only work strictly inside them. Most families are written once as an "in" curve, with the out
 * form taken as 1 - in(1 - t) and the in-out form built by InOut. Bounce goes the other way: its
 * out curve is written and the in curve mirrored from it.
 */
#include "engine/tween/Ease.h"

#include <cmath>

namespace engine {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kBack = 1.70158f;

float OutBounce(float t) {
    // n equals d * d, so the parabolas meet at exactly 1: at t = 2 / d the second gives 0.25 +
    // 0.75 and the third 0.0625 + 0.9375.
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1 / d)
        return n * t * t;
    if (t < 2 / d)
        return t -= 1.5f / d, n * t * t + 0.75f;
    if (t < 2.5f / d)
        return t -= 2.25f / d, n * t * t + 0.9375f;
    return t -= 2.625f / d, n * t * t + 0.984375f;
}

// The in-out form of an "in" curve: the in curve on the first half, its mirror on the second.
template <class In> float InOut(In in, float t) {
    // Both halves give 0.5 at the middle when in(1) is 1. For a square curve, t = 0.75 gives 1 -
    // 0.25 / 2 = 0.875.
    return t < 0.5f ? in(t * 2) / 2 : 1 - in((1 - t) * 2) / 2;
}

float Pow(float t, int n) {
    return std::pow(t, static_cast<float>(n));
}

} // namespace

float Evaluate(Ease ease, float t) {
    // Pins the ends: expo(0) alone would give 2^-10, a small jump away from the start value.
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    auto sine = [](float x) { return 1 - std::cos(x * kPi / 2); };
    auto expo = [](float x) { return std::pow(2.0f, 10 * x - 10); };
    // Dips below 0 before rising: about -0.088 at x = 0.5.
    auto back = [](float x) { return (kBack + 1) * x * x * x - kBack * x * x; };
    auto elastic = [](float x) { return -std::pow(2.0f, 10 * x - 10) * std::sin((x * 10 - 10.75f) * (2 * kPi / 3)); };
    auto bounce = [](float x) { return 1 - OutBounce(1 - x); };
    auto power = [](int n) { return [n](float x) { return Pow(x, n); }; };
    switch (ease) {
    case Ease::Linear:
        return t;
    case Ease::InSine:
        return sine(t);
    case Ease::OutSine:
        return 1 - sine(1 - t);
    case Ease::InOutSine:
        return InOut(sine, t);
    case Ease::InQuad:
        return Pow(t, 2);
    case Ease::OutQuad:
        return 1 - Pow(1 - t, 2);
    case Ease::InOutQuad:
        return InOut(power(2), t);
    case Ease::InCubic:
        return Pow(t, 3);
    case Ease::OutCubic:
        return 1 - Pow(1 - t, 3);
    case Ease::InOutCubic:
        return InOut(power(3), t);
    case Ease::InQuart:
        return Pow(t, 4);
    case Ease::OutQuart:
        return 1 - Pow(1 - t, 4);
    case Ease::InOutQuart:
        return InOut(power(4), t);
    case Ease::InExpo:
        return expo(t);
    case Ease::OutExpo:
        return 1 - expo(1 - t);
    case Ease::InOutExpo:
        return InOut(expo, t);
    case Ease::InBack:
        return back(t);
    case Ease::OutBack:
        return 1 - back(1 - t);
    case Ease::InOutBack:
        return InOut(back, t);
    case Ease::InElastic:
        return elastic(t);
    case Ease::OutElastic:
        return 1 - elastic(1 - t);
    case Ease::InOutElastic:
        return InOut(elastic, t);
    case Ease::InBounce:
        return bounce(t);
    case Ease::OutBounce:
        return OutBounce(t);
    case Ease::InOutBounce:
        return InOut(bounce, t);
    }
    return t;
}

} // namespace engine
