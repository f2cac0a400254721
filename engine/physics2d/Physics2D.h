#pragma once
// Overlap queries over the live 2D colliders of the running engine: a point, a circle, or a box rotated
// about z, filtered by a layer mask and a band of depths (world z, both ends included).
//
// Results are ordered by depth, smallest z first, and colliders of equal depth in the order they were first
// enabled. Each query comes in two forms: one returns a new vector; the other fills the caller's array with
// the first results in that order, never past its size, and returns how many it wrote.
//
//   engine::OverlapFilter filter{engine::LayerBit(5), -100, 100};
//   for (engine::Collider2D* target : engine::Physics2D::OverlapCircle({1, 2}, 0.5f, filter)) ...
//   std::array<engine::Collider2D*, 1> first{};
//   bool any = engine::Physics2D::OverlapPoint({1, 2}, first, filter) > 0;
//
// The pointers are valid until their colliders are destroyed: use them at once, or keep Ref<Collider2D>.
#include "engine/core/Math.h"
#include "engine/physics2d/Collider2D.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace engine {

using LayerMask = std::uint32_t;

constexpr LayerMask kAllLayers = ~LayerMask{0};
constexpr LayerMask LayerBit(int layer) {
    return layer >= 0 && layer < Collider2D::kLayerCount ? LayerMask{1} << layer : LayerMask{0};
}

struct OverlapFilter {
    LayerMask layers = kAllLayers;
    float minDepth = -std::numeric_limits<float>::infinity();
    float maxDepth = std::numeric_limits<float>::infinity();
};

// Per-engine registry of the enabled colliders (Engine::Extension), and the queries over it.
class Physics2D {
public:
    static std::vector<Collider2D*> OverlapPoint(Vector2 point, const OverlapFilter& filter = {});
    static std::size_t OverlapPoint(Vector2 point, std::span<Collider2D*> results, const OverlapFilter& filter = {});

    static std::vector<Collider2D*> OverlapCircle(Vector2 centre, float radius, const OverlapFilter& filter = {});
    static std::size_t OverlapCircle(Vector2 centre, float radius, std::span<Collider2D*> results,
                                     const OverlapFilter& filter = {});

    // A box of the given full size centred on centre, turned by angleDegrees about z.
    static std::vector<Collider2D*> OverlapBox(Vector2 centre, Vector2 size, float angleDegrees,
                                               const OverlapFilter& filter = {});
    static std::size_t OverlapBox(Vector2 centre, Vector2 size, float angleDegrees, std::span<Collider2D*> results,
                                  const OverlapFilter& filter = {});

    // The registered colliders, in the order they were first enabled.
    const std::vector<Collider2D*>& colliders() const { return live_; }

private:
    friend class Collider2D;
    void Add(Collider2D* collider);
    void Remove(Collider2D* collider);

    static std::vector<Collider2D*> Collect(const Shape2D& query, const OverlapFilter& filter);
    static std::size_t Fill(const Shape2D& query, std::span<Collider2D*> results, const OverlapFilter& filter);
    template <class Hit> void ForEachHit(const Shape2D& query, const OverlapFilter& filter, Hit&& hit) const;

    std::vector<Collider2D*> live_; // registered in OnEnable, removed in OnDisable (which destruction runs)
    std::uint64_t nextOrder_ = 1;
};

} // namespace engine
