#pragma once
// The page's art the module draws itself (simple shapes into small textures); the wardrobe's icons and the
// poster come with the content.
#include "engine/core/Math.h"

#include <memory>

namespace engine {
class Sprite;
class Texture2D;
} // namespace engine

namespace dressup {

// A vertical gradient, top colour to bottom colour.
std::shared_ptr<engine::Sprite> GradientSprite(engine::Color top, engine::Color bottom);
// The doll: a head with a face, arms and a dress.
std::shared_ptr<engine::Sprite> DollSprite();
// A soft round dot for particle bursts.
std::shared_ptr<engine::Texture2D> SparkTexture();

} // namespace dressup
