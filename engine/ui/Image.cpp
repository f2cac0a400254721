/*
 * Resolves an image's sprite and fill from template settings and works out its native size.
 * Leaving out the sprite setting keeps the current sprite, while an empty name clears it.
 */
#include "engine/ui/Image.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/media/Sprite.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/SpriteLookup.h"
#include "engine/ui/UiElement.h"

#include <algorithm>

namespace engine {
namespace {

constexpr float kDefaultReferencePixelsPerUnit = 100;

} // namespace

void Image::SetFillAmount(float amount) {
    fillAmount_ = std::clamp(amount, 0.0f, 1.0f);
}

void Image::SetNativeSize() {
    if (!sprite_)
        return;
    const Canvas* canvas = Canvas::Of(gameObject());
    const float reference = canvas ? canvas->referencePixelsPerUnit() : kDefaultReferencePixelsPerUnit;
    // With a reference of 100 and a sprite at 50 pixels per unit, a 64 by 32 sprite becomes 128 by
    // 64.
    const float scale = reference / sprite_->pixelsPerUnit();
    const Rect r = sprite_->rect();
    RectTransform& rect = RequireRectTransform(gameObject());
    // Size delta adds to the anchor rectangle, so it is the whole size only when both anchors
    // coincide.
    rect.SetAnchorMax(rect.anchorMin());
    rect.SetSizeDelta({r.width * scale, r.height * scale});
}

void Image::Configure(const TemplateSettings& s) {
    Graphic::Configure(s);
    if (s.Has("sprite")) {
        spriteName_ = s.GetString("sprite");
        sprite_ = spriteName_.empty() ? nullptr : SpriteLookup::Current().Find(spriteName_);
    }
    SetFillAmount(static_cast<float>(s.GetNumber("fillAmount", fillAmount_)));
}

} // namespace engine
