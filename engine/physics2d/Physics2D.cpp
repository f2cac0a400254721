/*
 * Keeps the enabled colliders in one list, sorted by when each was first enabled, and scans it for
 * every overlap query. The public queries turn their arguments into a shape and pass it to
 * Collect, which builds a vector, or Fill, which writes into the caller's array. Both get their
 * hits from ForEachHit and rely on the list's order to settle ties between equal depths.
 */
#include "engine/physics2d/Physics2D.h"

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"

#include <algorithm>
#include <utility>

namespace engine {
namespace {

// Destroy() marks only the object it is called on until the end of the frame, so look up the hierarchy.
bool BeingDestroyed(const Collider2D& collider) {
    if (collider.IsDestroying())
        return true;
    // Starts at the collider's own object and climbs to the root, since a marked ancestor will
    // take this object with it.
    for (const SceneObject* o = &collider.gameObject(); o; o = o->parent())
        if (o->IsDestroying())
            return true;
    return false;
}

} // namespace

void Physics2D::Add(Collider2D* collider) {
    // Zero means never enabled, as numbering starts at 1. The number is kept for good, so when
    // collider 2 of 1, 2, 3 is disabled and enabled again, the search below puts it back before 3.
    if (collider->order_ == 0)
        collider->order_ = nextOrder_++;
    auto at = std::lower_bound(live_.begin(), live_.end(), collider,
                               [](const Collider2D* a, const Collider2D* b) { return a->order_ < b->order_; });
    live_.insert(at, collider);
}

void Physics2D::Remove(Collider2D* collider) {
    std::erase(live_, collider);
}

// The layer and depth tests come first to spare building and comparing shapes. The callback runs
// while live_ is being iterated, so it must not enable or disable colliders.
template <class Hit> void Physics2D::ForEachHit(const Shape2D& query, const OverlapFilter& filter, Hit&& hit) const {
    for (Collider2D* collider : live_) {
        if ((filter.layers & LayerBit(collider->layer())) == 0 || BeingDestroyed(*collider))
            continue;
        float depth = collider->depth();
        if (depth < filter.minDepth || depth > filter.maxDepth)
            continue;
        if (Overlaps(query, collider->WorldShape()))
            hit(collider, depth);
    }
}

std::vector<Collider2D*> Physics2D::Collect(const Shape2D& query, const OverlapFilter& filter) {
    std::vector<std::pair<Collider2D*, float>> hits;
    Engine::Current().Extension<Physics2D>().ForEachHit(
        query, filter, [&](Collider2D* collider, float depth) { hits.emplace_back(collider, depth); });
    // The sort must be stable: hits arrive in enabling order, and equal depths have to keep it.
    std::stable_sort(hits.begin(), hits.end(), [](auto& a, auto& b) { return a.second < b.second; });
    std::vector<Collider2D*> results;
    results.reserve(hits.size());
    for (auto& [collider, depth] : hits)
        results.push_back(collider);
    return results;
}

std::size_t Physics2D::Fill(const Shape2D& query, std::span<Collider2D*> results, const OverlapFilter& filter) {
    std::size_t count = 0;
    // Insertion into the caller's array keeps the first results in order without allocating; hits arrive in
    // enabling order, so one of equal depth goes after those already kept.
    Engine::Current().Extension<Physics2D>().ForEachHit(query, filter, [&](Collider2D* collider, float depth) {
        std::size_t at = count;
        while (at > 0 && results[at - 1]->depth() > depth)
            --at;
        // The array is full and this hit is no nearer than the last one kept, or the array has no
        // room at all.
        if (at >= results.size())
            return;
        // Once the array is full the count stays put and the shift below drops the farthest hit.
        // With two places holding depths 2 and 4, a hit at depth 1 moves 2 into the second place
        // and takes the first.
        count = std::min(count + 1, results.size());
        for (std::size_t i = count - 1; i > at; --i)
            results[i] = results[i - 1];
        results[at] = collider;
    });
    return count;
}

std::vector<Collider2D*> Physics2D::OverlapPoint(Vector2 point, const OverlapFilter& filter) {
    // A point is a circle of radius 0, which the overlap tests accept; a point exactly on an
    // outline is meant to count as a hit.
    return Collect(Circle2D{point, 0}, filter);
}

std::size_t Physics2D::OverlapPoint(Vector2 point, std::span<Collider2D*> results, const OverlapFilter& filter) {
    return Fill(Circle2D{point, 0}, results, filter);
}

std::vector<Collider2D*> Physics2D::OverlapCircle(Vector2 centre, float radius, const OverlapFilter& filter) {
    return Collect(Circle2D{centre, radius}, filter);
}

std::size_t Physics2D::OverlapCircle(Vector2 centre, float radius, std::span<Collider2D*> results,
                                     const OverlapFilter& filter) {
    return Fill(Circle2D{centre, radius}, results, filter);
}

std::vector<Collider2D*> Physics2D::OverlapBox(Vector2 centre, Vector2 size, float angleDegrees,
                                               const OverlapFilter& filter) {
    // Polygon2D borrows its points, so the corners need a named variable that lives until the
    // query returns.
    auto corners = BoxCorners(size);
    return Collect(Polygon2D{corners, Placement2D::Of(centre, angleDegrees)}, filter);
}

std::size_t Physics2D::OverlapBox(Vector2 centre, Vector2 size, float angleDegrees, std::span<Collider2D*> results,
                                  const OverlapFilter& filter) {
    auto corners = BoxCorners(size);
    return Fill(Polygon2D{corners, Placement2D::Of(centre, angleDegrees)}, results, filter);
}

} // namespace engine
