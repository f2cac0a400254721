#pragma once
// A UI image showing a sprite, filled from 0 (nothing) to 1 (all of it).
#include "engine/ui/Graphic.h"

#include <memory>
#include <string>

namespace engine {

class Sprite;

class Image final : public Graphic {
public:
    const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
    void SetSprite(std::shared_ptr<Sprite> sprite) { sprite_ = std::move(sprite); }
    // The sprite a template names, found through SpriteLookup when the template is configured.
    const std::string& spriteName() const { return spriteName_; }

    float fillAmount() const { return fillAmount_; }
    void SetFillAmount(float amount); // clamped to 0..1

    // Sizes the element to the sprite's pixels: anchors collapse to the minimum anchor and the size becomes
    // the sprite's rectangle scaled by the canvas's referencePixelsPerUnit / the sprite's pixelsPerUnit.
    // Nothing without a sprite.
    void SetNativeSize();

    // Template settings: those of Graphic, "sprite" (a name), "fillAmount".
    void Configure(const TemplateSettings& settings);

private:
    std::shared_ptr<Sprite> sprite_;
    std::string spriteName_;
    float fillAmount_ = 1;
};

} // namespace engine
