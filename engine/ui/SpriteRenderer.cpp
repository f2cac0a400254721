/*
 * Reads a sprite renderer's sprite name, colour and sorting from template settings; the sprite
 * itself is not loaded here.
 */
#include "engine/ui/SpriteRenderer.h"

#include "engine/core/Template.h"

namespace engine {

void SpriteRenderer::Configure(const TemplateSettings& s) {
    spriteName_ = s.GetString("sprite", spriteName_);
    color_ = s.GetColor("color", color_);
    sortingLayerName_ = s.GetString("sortingLayerName", sortingLayerName_);
    // The cast drops any fraction.
    sortingOrder_ = static_cast<int>(s.GetNumber("sortingOrder", sortingOrder_));
}

} // namespace engine
