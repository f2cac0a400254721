/*
 * Computes a UI rectangle from its parent's rectangle, anchors, pivot and size delta. Nothing is
 * cached: each query walks up through the parents, to the screen at the root, while only the local
 * position is stored.
 */
#include "engine/ui/RectTransform.h"

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"

namespace engine {

Rect RectTransform::ParentRect() const {
    // A missing parent or one with a plain transform fails the cast, and the screen is used
    // instead.
    if (auto* p = dynamic_cast<const RectTransform*>(parent()))
        return p->rect();
    const auto& app = Application::Current();
    return {0, 0, static_cast<float>(app.screenWidth()), static_cast<float>(app.screenHeight())};
}

Rect RectTransform::rect() const {
    const Rect parentRect = ParentRect();
    // Anchors 0 to 1 in a 200 wide parent with size delta -20 give 180; pivot 0.5 then puts x at
    // -90.
    float w = (anchorMax_.x - anchorMin_.x) * parentRect.width + sizeDelta_.x;
    float h = (anchorMax_.y - anchorMin_.y) * parentRect.height + sizeDelta_.y;
    return {-pivot_.x * w, -pivot_.y * h, w, h};
}

Vector2 RectTransform::AnchorReference() const {
    const Rect p = ParentRect();
    const float ax = anchorMin_.x + (anchorMax_.x - anchorMin_.x) * pivot_.x;
    const float ay = anchorMin_.y + (anchorMax_.y - anchorMin_.y) * pivot_.y;
    return {p.x + p.width * ax, p.y + p.height * ay};
}

Vector2 RectTransform::anchoredPosition() const {
    const Vector3 p = localPosition();
    return Vector2{p.x, p.y} - AnchorReference();
}

void RectTransform::SetAnchoredPosition(Vector2 v) {
    const Vector2 at = AnchorReference() + v;
    SetLocalPosition({at.x, at.y, localPosition().z});
}

void RectTransform::SetAnchorMin(Vector2 v) {
    // Read before the anchor changes, since the anchor point moves with it; writing it back shifts
    // the local position.
    const Vector2 kept = anchoredPosition();
    anchorMin_ = v;
    SetAnchoredPosition(kept);
}

void RectTransform::SetAnchorMax(Vector2 v) {
    const Vector2 kept = anchoredPosition();
    anchorMax_ = v;
    SetAnchoredPosition(kept);
}

void RectTransform::SetPivot(Vector2 v) {
    const Vector2 kept = anchoredPosition();
    pivot_ = v;
    SetAnchoredPosition(kept);
}

} // namespace engine
