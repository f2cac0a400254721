#include "runtime/kit/particles/ColorGradient.h"

#include <algorithm>

namespace resident {

engine::Color ColorGradient::Evaluate(float time) const {
    if (keys.empty())
        return {};
    if (time <= keys.front().time)
        return keys.front().color;
    if (time >= keys.back().time)
        return keys.back().color;
    auto next = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Key& k) { return t < k.time; });
    const Key& a = *(next - 1);
    const Key& b = *next;
    float k = (time - a.time) / (b.time - a.time);
    auto mix = [k](float x, float y) { return x + (y - x) * k; };
    return {mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b), mix(a.color.a, b.color.a)};
}

} // namespace resident
