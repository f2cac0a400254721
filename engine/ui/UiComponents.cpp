/*
 * Maps the type names used in templates to UI components. Most are registered by type alone, while
 * the rectangle transform has its own function, because it takes the place of the object's
 * transform and its settings must be applied in order.
 */
#include "engine/ui/UiComponents.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasRenderer.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/MeshRenderer.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiElement.h"

namespace engine {

void RegisterUiComponents(ComponentRegistry& registry) {
    registry.Register("RectTransform", [](SceneObject& object, const TemplateSettings& s) {
        // Reuses a rectangle transform the object already has, so the fallbacks below are its
        // current values: a template naming only the pivot leaves size and anchors as they were.
        RectTransform& rect = RequireRectTransform(object);
        rect.SetSizeDelta(s.GetVector2("sizeDelta", rect.sizeDelta()));
        // Each anchor or pivot setter moves the element to keep its anchored position, so
        // intermediate positions don't matter; the last call decides.
        rect.SetAnchorMin(s.GetVector2("anchorMin", rect.anchorMin()));
        rect.SetAnchorMax(s.GetVector2("anchorMax", rect.anchorMax()));
        rect.SetPivot(s.GetVector2("pivot", rect.pivot()));
        // Last, once the anchors it is measured from are known; a template's element starts at its anchors.
        rect.SetAnchoredPosition(s.GetVector2("anchoredPosition", {}));
    });
    // The string is the key templates use, separate from the class name: changing it breaks
    // templates that name it.
    registry.Register<Canvas>("Canvas");
    registry.Register<CanvasGroup>("CanvasGroup");
    registry.Register<Image>("Image");
    registry.Register<RawImage>("RawImage");
    registry.Register<Text>("Text");
    registry.Register<Button>("Button");
    registry.Register<SpriteRenderer>("SpriteRenderer");
    registry.Register<GraphicRaycaster>("GraphicRaycaster");
    registry.Register<Camera>("Camera");
    registry.Register<MeshFilter>("MeshFilter");
    registry.Register<MeshRenderer>("MeshRenderer");
    registry.Register<CanvasRenderer>("CanvasRenderer");
}

} // namespace engine
