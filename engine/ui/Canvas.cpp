/*
 * Finds the canvas that governs an object by climbing its parents, and keeps the sorting and
 * camera settings. Both searches pass over disabled canvases, so switching one off hands its
 * elements to the next enabled canvas above.
 */
#include "engine/ui/Canvas.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/ui/Camera.h"
#include "engine/ui/UiElement.h"

namespace engine {
namespace {

Canvas* EnabledCanvas(const SceneObject& object) {
    for (auto* c : object.GetComponents<Canvas>())
        if (c->enabled())
            return c;
    return nullptr;
}

} // namespace

void Canvas::Awake() {
    RequireRectTransform(gameObject());
}

// Keeps climbing after a match, so the last canvas found is the outermost. The search starts from
// this canvas without testing whether it is enabled, so the answer is not null.
Canvas* Canvas::rootCanvas() {
    Canvas* root = this;
    for (SceneObject* o = gameObject().parent(); o; o = o->parent())
        if (auto* c = EnabledCanvas(*o))
            root = c;
    return root;
}

void Canvas::SetWorldCamera(Camera* camera) {
    worldCamera_ = camera;
}

Canvas* Canvas::Of(const SceneObject& object) {
    for (const SceneObject* o = &object; o; o = o->parent())
        if (auto* c = EnabledCanvas(*o))
            return c;
    return nullptr;
}

void Canvas::Configure(const TemplateSettings& s) {
    sortingLayerName_ = s.GetString("sortingLayerName", sortingLayerName_);
    sortingOrder_ = static_cast<int>(s.GetNumber("sortingOrder", sortingOrder_));
    overrideSorting_ = s.GetBool("overrideSorting", overrideSorting_);
    referencePixelsPerUnit_ = static_cast<float>(s.GetNumber("referencePixelsPerUnit", referencePixelsPerUnit_));
}

} // namespace engine
