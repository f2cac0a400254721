#pragma once
// World-space shapes of colliders and queries, and the overlap tests between them. Boundaries count:
// shapes that only touch overlap, and a point on an edge is inside.
//
//   std::array<engine::Vector2, 3> corners{{{0, 0}, {1, 0}, {0, 1}}};
//   engine::Polygon2D triangle{corners, engine::Placement2D::Of({5, 0}, 90.0f)};
//   bool hit = engine::Overlaps(engine::Circle2D{{5, 0.5f}, 0}, triangle);   // a point is a circle of radius 0
#include "engine/core/Math.h"

#include <array>
#include <cstddef>
#include <span>
#include <variant>

namespace engine {

// Where local points land in the world: scaled, rotated about z, then moved.
struct Placement2D {
    Vector2 position;
    float cos = 1, sin = 0;
    Vector2 scale{1, 1};

    static Placement2D Of(Vector2 position, float angleDegrees, Vector2 scale = {1, 1});
    Vector2 Apply(Vector2 local) const {
        float x = local.x * scale.x, y = local.y * scale.y;
        return {position.x + cos * x - sin * y, position.y + sin * x + cos * y};
    }
};

// A negative radius overlaps nothing.
struct Circle2D {
    Vector2 centre;
    float radius = 0;
};

// A simple polygon, convex or not, as local points and their placement. The points are borrowed: they must
// outlive the polygon. Fewer than three points overlap nothing.
struct Polygon2D {
    std::span<const Vector2> points;
    Placement2D placement;

    std::size_t size() const { return points.size(); }
    Vector2 operator[](std::size_t i) const { return placement.Apply(points[i]); }
};

using Shape2D = std::variant<Circle2D, Polygon2D>;

// The local corners of a rectangle of that full size centred on the origin, in order round its outline.
std::array<Vector2, 4> BoxCorners(Vector2 size);

bool Overlaps(const Circle2D& a, const Circle2D& b);
bool Overlaps(const Circle2D& circle, const Polygon2D& polygon);
bool Overlaps(const Polygon2D& a, const Polygon2D& b);
inline bool Overlaps(const Polygon2D& polygon, const Circle2D& circle) {
    return Overlaps(circle, polygon);
}
bool Overlaps(const Shape2D& a, const Shape2D& b);

} // namespace engine
