/*
 * Registers colliders with the engine's Physics2D while they are enabled and reduces an object's
 * 3D transform to the planar shape that queries test. The shapes build on WorldPlacement, which is
 * worked out afresh on each call, so a moved object needs no new registration.
 */
#include "engine/physics2d/Collider2D.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/physics2d/Physics2D.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace engine {

void Collider2D::SetLayer(int layer) {
    if (layer < 0 || layer >= kLayerCount) {
        Log::Error("Collider2D on " + gameObject().name() + ": layer " + std::to_string(layer) + " is outside 0 to 31");
        return;
    }
    layer_ = layer;
}

float Collider2D::depth() const {
    return transform().position().z;
}

void Collider2D::OnEnable() {
    world_ = &Engine::Current().Extension<Physics2D>();
    world_->Add(this);
}

void Collider2D::OnDisable() {
    // Uses the registry remembered by OnEnable; null means there is nothing to leave.
    if (world_)
        world_->Remove(this);
    world_ = nullptr;
}

Placement2D Collider2D::WorldPlacement() const {
    const Transform& t = transform();
    Vector3 position = t.position(), scale = t.lossyScale();
    // The angle about z is where the object's x axis points in the plane.
    Vector3 xAxis = t.rotation() * Vector3{1, 0, 0};
    // Tilting the object out of the plane shortens this projection, so dividing by its length
    // restores a unit direction. If the x axis points straight along z the length is 0 and the
    // angle stays 0.
    float length = std::hypot(xAxis.x, xAxis.y);
    Placement2D placement{{position.x, position.y}, 1, 0, {scale.x, scale.y}};
    if (length > 0) {
        placement.cos = xAxis.x / length;
        placement.sin = xAxis.y / length;
    }
    // Comes last because it needs the finished rotation and scale: at (5, 0), turned 90 degrees
    // with scale 2, an offset of (1, 0) lands on (5, 2).
    placement.position = placement.Apply(offset);
    return placement;
}

void BoxCollider2D::SetSize(Vector2 size) {
    size_ = size;
    corners_ = BoxCorners(size);
}

Shape2D BoxCollider2D::WorldShape() const {
    return Polygon2D{corners_, WorldPlacement()};
}

Shape2D CircleCollider2D::WorldShape() const {
    Placement2D placement = WorldPlacement();
    // Absolute values keep a mirrored object's radius positive: radius 0.5 at scale (-3, 2) gives
    // 1.5.
    float stretch = std::max(std::abs(placement.scale.x), std::abs(placement.scale.y));
    return Circle2D{placement.position, radius * stretch};
}

Shape2D PolygonCollider2D::WorldShape() const {
    return Polygon2D{points, WorldPlacement()};
}

} // namespace engine
