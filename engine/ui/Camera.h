#pragma once
// An orthographic camera looking along its object's forward axis (+z when unrotated), and the conversion of
// screen points to world points. Screen points are pixels of the application's screen, origin at the bottom
// left; the camera shows 2 * orthographicSize world units of height, centred on its position.
//
//   auto* cam = engine::SceneObject::Create("Main Camera")->AddComponent<engine::Camera>();
//   engine::Vector3 w = cam->ScreenToWorldPoint({960, 540, 10});   // 10 units in front of the camera
#include "engine/core/Component.h"
#include "engine/core/Math.h"

#include <optional>

namespace engine {

class TemplateSettings;

struct Ray {
    Vector3 origin, direction;
};

class Camera final : public Behaviour {
public:
    float orthographicSize = 5;

    // The first enabled camera on an active object, scene roots first, in hierarchy order; null when none.
    static Camera* main();

    // screen.z is the distance in front of the camera.
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    // The answer's z is the distance in front of the camera.
    Vector3 WorldToScreenPoint(Vector3 world) const;
    // From the camera's plane through the screen point, along the view axis.
    Ray ScreenPointToRay(Vector2 screen) const;

    // Template settings: "orthographicSize".
    void Configure(const TemplateSettings& settings);

private:
    float WorldUnitsPerPixel() const;
};

// Where the pointer's ray meets the plane of the transform (through its world position, facing along its
// forward axis). Without a camera, screen pixels are world units (a canvas drawn over the screen). Nullopt
// when the ray runs parallel to the plane or meets it behind its start.
std::optional<Vector3> ScreenPointToWorldPointInPlane(const Transform& plane, Vector2 screen, const Camera* camera);

// Where a world point appears on the screen through the camera; without one, its x and y are the pixels.
Vector2 WorldToScreenPoint(const Camera* camera, Vector3 world);

} // namespace engine
