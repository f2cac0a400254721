#pragma once
// The page's art, drawn by the module itself (simple shapes into small textures), so the sample ships no
// picture files and owes nobody its art.
#include "engine/core/Math.h"

#include <memory>
#include <string>

namespace engine {
class Sprite;
class Texture2D;
} // namespace engine

namespace dressup {

// A vertical gradient, top colour to bottom colour.
std::shared_ptr<engine::Sprite> GradientSprite(engine::Color top, engine::Color bottom);
// The doll: a head, arms and a dress.
std::shared_ptr<engine::Sprite> DollSprite();
// A wardrobe item by name ("hat", "scarf", "shoes", "crown"; others are a plain badge), in its colour.
std::shared_ptr<engine::Sprite> ItemSprite(const std::string& name, engine::Color color);
// A soft round dot for particle bursts.
std::shared_ptr<engine::Texture2D> SparkTexture();

} // namespace dressup
