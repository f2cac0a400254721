#pragma once
// The dress-up page: a doll, a wardrobe of items the player drags onto the doll, a sparkle burst and a
// sound when an item lands on her, the item going back when it misses, and the more-games button.
//
//   dressup::BuildPage(pageObject, {{0.98f, 0.8f, 0.9f, 1}, {1, 1, 1, 1}, {"hat", "scarf", "shoes"}});
#include "engine/core/Math.h"

#include <string>
#include <vector>

namespace engine {
class SceneObject;
} // namespace engine

namespace dressup {

// What a content version makes of the page.
struct PageLook {
    engine::Color backgroundTop, backgroundBottom;
    std::vector<std::string> items;
};

// The layer of the doll's collider, which the items' drop queries search.
inline constexpr int kDollLayer = 8;
inline constexpr const char* kDropSound = "sounds/click";

void BuildPage(engine::SceneObject& page, const PageLook& look);

} // namespace dressup
