#pragma once
// 2D colliders: shapes on scene objects that the overlap queries of Physics2D find. A collider takes its
// world shape from its object's transform (position, rotation about z, lossy scale) and its depth from the
// object's world z. Only enabled colliders on active objects are found; one being destroyed never is.
//
//   auto* slot = engine::SceneObject::Create("Slot");
//   auto* box = slot->AddComponent<engine::BoxCollider2D>();
//   box->SetSize({2, 1});
//   box->SetLayer(5);
//
// The layer lives on the collider rather than on the object: the queries are its only reader, and an
// object with several colliders may put them on different layers.
#include "engine/core/Component.h"
#include "engine/physics2d/Shape2D.h"

#include <array>
#include <cstdint>
#include <vector>

namespace engine {

class Physics2D;

class Collider2D : public Behaviour {
public:
    static constexpr int kLayerCount = 32;

    // Moves the shape in the object's local space; it is scaled and rotated with the object.
    Vector2 offset;

    int layer() const { return layer_; }
    // Layers run from 0 to 31; another number is refused with an error line.
    void SetLayer(int layer);
    // The object's world z, which the queries' depth band selects on.
    float depth() const;
    // The shape in world space. A polygon borrows the collider's points: use it before the collider changes.
    virtual Shape2D WorldShape() const = 0;

protected:
    void OnEnable() override;
    void OnDisable() override;
    // The object's transform in the plane, with the offset applied.
    Placement2D WorldPlacement() const;

private:
    friend class Physics2D;
    int layer_ = 0;
    std::uint64_t order_ = 0;    // given when first enabled; orders results of equal depth
    Physics2D* world_ = nullptr; // set while registered; the engine's extensions outlive every object
};

// A rectangle centred on the offset; size 1 by 1 unless set.
class BoxCollider2D final : public Collider2D {
public:
    BoxCollider2D() { SetSize({1, 1}); }
    Vector2 size() const { return size_; }
    void SetSize(Vector2 size);
    Shape2D WorldShape() const override;

private:
    Vector2 size_;
    std::array<Vector2, 4> corners_;
};

// A circle centred on the offset. A non-uniform scale stretches the radius by the larger of |x| and |y|.
class CircleCollider2D final : public Collider2D {
public:
    float radius = 0.5f;
    Shape2D WorldShape() const override;
};

// An outline of local points in order, convex or not; fewer than three points are found by nothing.
class PolygonCollider2D final : public Collider2D {
public:
    std::vector<Vector2> points;
    Shape2D WorldShape() const override;
};

} // namespace engine
