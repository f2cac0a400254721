#pragma once
// A colour that changes along 0..1 (a particle's age over its life): keys in time order, straight blends
// between neighbours, the first and last keys' colours before and after them. Without keys it is white,
// so multiplying by it changes nothing.
#include "engine/core/Math.h"

#include <vector>

namespace resident {

struct ColorGradient {
    struct Key {
        float time = 0;
        engine::Color color;
        friend bool operator==(const Key&, const Key&) = default;
    };
    std::vector<Key> keys;

    engine::Color Evaluate(float time) const;
    friend bool operator==(const ColorGradient&, const ColorGradient&) = default;
};

} // namespace resident
