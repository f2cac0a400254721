/*
 * Reads a scene sprite's settings, keeping the current value of those left out. An empty sprite
 * name clears the sprite without a lookup, so no warning is logged.
 */
#include "engine/ui/SpriteRenderer.h"

#include "engine/core/Template.h"
#include "engine/ui/SpriteLookup.h"

namespace engine {

void SpriteRenderer::Configure(const TemplateSettings& s) {
    if (s.Has("sprite")) {
        spriteName_ = s.GetString("sprite");
        sprite_ = spriteName_.empty() ? nullptr : SpriteLookup::Current().Find(spriteName_);
    }
    color_ = s.GetColor("color", color_);
    sortingLayerName_ = s.GetString("sortingLayerName", sortingLayerName_);
    sortingOrder_ = static_cast<int>(s.GetNumber("sortingOrder", sortingOrder_));
}

} // namespace engine
