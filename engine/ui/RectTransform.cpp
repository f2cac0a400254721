#include "engine/ui/RectTransform.h"

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"

namespace engine {

Rect RectTransform::rect() const {
    Vector2 parentSize;
    if (auto* p = dynamic_cast<const RectTransform*>(parent())) {
        Rect r = p->rect();
        parentSize = {r.width, r.height};
    } else {
        const auto& app = Application::Current();
        parentSize = {static_cast<float>(app.screenWidth()), static_cast<float>(app.screenHeight())};
    }
    float w = (anchorMax_.x - anchorMin_.x) * parentSize.x + sizeDelta_.x;
    float h = (anchorMax_.y - anchorMin_.y) * parentSize.y + sizeDelta_.y;
    return {-pivot_.x * w, -pivot_.y * h, w, h};
}

} // namespace engine
