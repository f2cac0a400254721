#pragma once
// The dress-up page: a doll with a slot for each kind of item (a hat or a crown on the head, a scarf at the
// neck, shoes on the feet), a wardrobe whose shelves hold the items, a reset button, the news board and the
// more-games button. An item dropped on the doll (judged where it is let go, so a quick flick counts) goes
// to its slot with a sparkle and a sound, sending back whatever wore that slot; dropped anywhere else it goes
// back to its own shelf. Once every slot is worn: a big burst, a fanfare, then a house ad.
//
//   dressup::BuildPage(pageObject, {{0.98f, 0.8f, 0.9f, 1}, {1, 1, 1, 1}, {"hat", "scarf", "shoes"}, "1"});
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
    std::string contentVersion;
};

// The layer of the doll's collider, which the items' drop queries search.
inline constexpr int kDollLayer = 8;
inline constexpr const char* kDropSound = "sounds/click";
inline constexpr const char* kRewardSound = "sounds/reward";
// Why the house ad after the reward is asked for (the reason its events carry).
inline constexpr const char* kRewardAdReason = "all_dressed";

void BuildPage(engine::SceneObject& page, const PageLook& look);

} // namespace dressup
