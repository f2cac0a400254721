/*
 * Converts between screen pixels and world points for an orthographic view, and finds the main
 * camera. The conversions share one scale, WorldUnitsPerPixel, and measure from the screen centre.
 * The free functions at the end accept a null camera, which means that pixels serve directly as
 * world units.
 */
#include "engine/ui/Camera.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"

#include <cmath>

namespace engine {
namespace {

// Screen-overlay rays start this far in front of the screen, so elements moved towards the viewer are met.
constexpr float kOverlayRayStart = -100;

// Searches depth first: the object's own cameras, then each child's subtree. An inactive object
// ends the search of its whole branch.
Camera* FirstEnabledCamera(SceneObject& object) {
    if (!object.activeSelf())
        return nullptr;
    for (auto* camera : object.GetComponents<Camera>())
        if (camera->isActiveAndEnabled())
            return camera;
    for (std::size_t i = 0; i < object.childCount(); ++i)
        if (auto* found = FirstEnabledCamera(*object.GetChild(i)))
            return found;
    return nullptr;
}

float Dot(Vector3 a, Vector3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector2 ScreenCentre() {
    const auto& app = Application::Current();
    return {app.screenWidth() / 2.0f, app.screenHeight() / 2.0f};
}

} // namespace

Camera* Camera::main() {
    Camera* found = nullptr;
    Engine::Current().ForEachRoot([&found](SceneObject& root) {
        // The walk over the roots carries on after a match, so this check keeps the first one.
        if (!found)
            found = FirstEnabledCamera(root);
    });
    return found;
}

float Camera::WorldUnitsPerPixel() const {
    const int height = Application::Current().screenHeight();
    // With orthographicSize 5 and a height of 1080 this is 10 / 1080, about 0.0093. A screen
    // without height gives 0, which callers must not divide by.
    return height > 0 ? 2 * orthographicSize / static_cast<float>(height) : 0;
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    const Vector2 centre = ScreenCentre();
    const float k = WorldUnitsPerPixel();
    const Vector3 local{(screen.x - centre.x) * k, (screen.y - centre.y) * k, screen.z};
    return transform().position() + transform().rotation() * local;
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    const Vector3 local = transform().rotation().Inverse() * (world - transform().position());
    const Vector2 centre = ScreenCentre();
    const float k = WorldUnitsPerPixel();
    // Without a scale every point falls on the screen centre; the depth is still right.
    if (k == 0)
        return {centre.x, centre.y, local.z};
    return {local.x / k + centre.x, local.y / k + centre.y, local.z};
}

Ray Camera::ScreenPointToRay(Vector2 screen) const {
    return {ScreenToWorldPoint({screen.x, screen.y, 0}), transform().rotation() * Vector3{0, 0, 1}};
}

void Camera::Configure(const TemplateSettings& s) {
    orthographicSize = static_cast<float>(s.GetNumber("orthographicSize", orthographicSize));
}

std::optional<Vector3> ScreenPointToWorldPointInPlane(const Transform& plane, Vector2 screen, const Camera* camera) {
    const Ray ray = camera ? camera->ScreenPointToRay(screen) : Ray{{screen.x, screen.y, kOverlayRayStart}, {0, 0, 1}};
    const Vector3 normal = plane.rotation() * Vector3{0, 0, 1};
    const float facing = Dot(ray.direction, normal);
    if (std::fabs(facing) < 1e-6f)
        return std::nullopt;
    // Solves for the distance at which the ray's offset from the plane has no part along the
    // normal. An overlay ray starts at z = -100, so an unrotated plane at z = 0 gives 100. A plane
    // facing the other way gives the same answer, as both signs flip.
    const float distance = Dot(plane.position() - ray.origin, normal) / facing;
    if (distance < 0)
        return std::nullopt;
    return ray.origin + ray.direction * distance;
}

Vector2 WorldToScreenPoint(const Camera* camera, Vector3 world) {
    if (!camera)
        return {world.x, world.y};
    const Vector3 s = camera->WorldToScreenPoint(world);
    return {s.x, s.y};
}

} // namespace engine
