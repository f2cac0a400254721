#pragma once
// Where an object's local points land on the draw target: the transform, the camera (none: drawn over the
// screen, a world unit per screen pixel) and the target's scale of the screen, folded into one affine map.
// Every camera here is orthographic, so three points fix the map.
#include "engine/core/Math.h"

namespace engine {

class Camera;
class Transform;

struct ScreenMapping {
    Vector2 origin, xAxis, yAxis; // target pixels, origin at the top left

    ScreenMapping(const Transform& transform, const Camera* camera, Vector2 targetScale, float screenHeight);

    Vector2 Map(float x, float y) const {
        return {origin.x + xAxis.x * x + yAxis.x * y, origin.y + xAxis.y * x + yAxis.y * y};
    }
    // Target pixels per local unit, vertically (what text is rasterised at).
    float VerticalScale() const { return std::sqrt(yAxis.x * yAxis.x + yAxis.y * yAxis.y); }
};

} // namespace engine
