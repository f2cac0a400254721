/*
 * Samples the path from local point to target pixel at three points and keeps the result as an
 * origin and two axis vectors.
 */
#include "engine/render/ScreenMapping.h"

#include "engine/core/Transform.h"
#include "engine/ui/Camera.h"

namespace engine {

ScreenMapping::ScreenMapping(const Transform& transform, const Camera* camera, Vector2 targetScale,
                             float screenHeight) {
    auto toTarget = [&](Vector3 local) {
        const Vector2 screen = WorldToScreenPoint(camera, transform.TransformPoint(local));
        // Flips y before scaling: height 600, screen y 100 and scale 2 give 1000 from the top.
        return Vector2{screen.x * targetScale.x, (screenHeight - screen.y) * targetScale.y};
    };
    origin = toTarget({0, 0, 0});
    xAxis = toTarget({1, 0, 0}) - origin;
    yAxis = toTarget({0, 1, 0}) - origin;
}

} // namespace engine
