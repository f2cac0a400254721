/*
 * Decides whether two shapes overlap, with one test for each pairing of circles and polygons and a
 * variant overload that picks among them. Touching counts as overlapping. Negative radii and
 * polygons of fewer than three points overlap nothing. Edge tests alone miss a shape lying wholly
 * inside another, so the polygon tests pair them with Contains.
 */
#include "engine/physics2d/Shape2D.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

float Dot(Vector2 a, Vector2 b) {
    return a.x * b.x + a.y * b.y;
}
float Cross(Vector2 a, Vector2 b) {
    return a.x * b.y - a.y * b.x;
}

float DistanceSquaredToSegment(Vector2 p, Vector2 a, Vector2 b) {
    Vector2 ab = b - a, ap = p - a;
    float length = Dot(ab, ab);
    // Clamping keeps the nearest point on the segment. For (0, 0) to (4, 0) and p at (6, 0), t is
    // 24 / 16 = 1.5, cut to 1, and the squared distance is 4. A segment of no length measures to
    // a.
    float t = length > 0 ? std::clamp(Dot(ap, ab) / length, 0.0f, 1.0f) : 0.0f;
    Vector2 d = ap - ab * t;
    return Dot(d, d);
}

// Even-odd rule, so concave outlines work; points on an edge are left to the edge-distance tests.
bool Contains(const Polygon2D& polygon, Vector2 p) {
    bool inside = false;
    // j starts at the last point, so the closing edge is included.
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        Vector2 a = polygon[i], b = polygon[j];
        // Counts the edges crossed by a ray going right from p. The strict comparison on both ends
        // counts a corner shared by two edges consistently and skips horizontal edges, so the
        // divisor is never zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

// 1 when p is to the left of the line from a to b, -1 to the right, 0 on it.
int Side(Vector2 a, Vector2 b, Vector2 p) {
    float c = Cross(b - a, p - a);
    return (c > 0) - (c < 0);
}

// Tells whether p lies on the segment only if p is already known to be on its line.
bool WithinBox(Vector2 a, Vector2 b, Vector2 p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

bool SegmentsIntersect(Vector2 a, Vector2 b, Vector2 c, Vector2 d) {
    int s1 = Side(a, b, c), s2 = Side(a, b, d), s3 = Side(c, d, a), s4 = Side(c, d, b);
    if (s1 != s2 && s3 != s4)
        return true;
    // Handles segments on one line, where all four sides are 0: (0, 0) to (2, 0) and (1, 0) to (3,
    // 0) meet because (1, 0) is within the first.
    return (s1 == 0 && WithinBox(a, b, c)) || (s2 == 0 && WithinBox(a, b, d)) || (s3 == 0 && WithinBox(c, d, a)) ||
           (s4 == 0 && WithinBox(c, d, b));
}

} // namespace

Placement2D Placement2D::Of(Vector2 position, float angleDegrees, Vector2 scale) {
    float radians = angleDegrees * 3.14159265358979f / 180.0f;
    return {position, std::cos(radians), std::sin(radians), scale};
}

// Corners run in order around the outline, as consecutive points form edges; size (2, 1) gives x
// of -1 or 1 and y of -0.5 or 0.5.
std::array<Vector2, 4> BoxCorners(Vector2 size) {
    float x = size.x / 2, y = size.y / 2;
    return {Vector2{-x, -y}, Vector2{x, -y}, Vector2{x, y}, Vector2{-x, y}};
}

bool Overlaps(const Circle2D& a, const Circle2D& b) {
    // Checked first because squaring the reach below would hide a negative sum.
    if (a.radius < 0 || b.radius < 0)
        return false;
    Vector2 d = a.centre - b.centre;
    float reach = a.radius + b.radius;
    return Dot(d, d) <= reach * reach;
}

bool Overlaps(const Circle2D& circle, const Polygon2D& polygon) {
    if (circle.radius < 0 || polygon.size() < 3)
        return false;
    // Catches a circle deep inside the polygon, whose edges may all be farther away than its
    // radius.
    if (Contains(polygon, circle.centre))
        return true;
    float reach = circle.radius * circle.radius;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
        if (DistanceSquaredToSegment(circle.centre, polygon[j], polygon[i]) <= reach)
            return true;
    return false;
}

bool Overlaps(const Polygon2D& a, const Polygon2D& b) {
    if (a.size() < 3 || b.size() < 3)
        return false;
    for (std::size_t i = 0, j = a.size() - 1; i < a.size(); j = i++)
        for (std::size_t k = 0, l = b.size() - 1; k < b.size(); l = k++)
            if (SegmentsIntersect(a[j], a[i], b[l], b[k]))
                return true;
    // No edges cross: either one lies wholly inside the other or they are apart.
    return Contains(b, a[0]) || Contains(a, b[0]);
}

bool Overlaps(const Shape2D& a, const Shape2D& b) {
    // Picks the overload by the types the two variants hold at run time.
    return std::visit([](const auto& x, const auto& y) { return Overlaps(x, y); }, a, b);
}

} // namespace engine
