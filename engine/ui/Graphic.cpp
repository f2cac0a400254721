/*
 * Base behaviour of UI graphics: gives the object a rectangle on waking, reads shared template
 * settings and decides whether pointer hit tests count it.
 */
#include "engine/ui/Graphic.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/UiElement.h"

namespace engine {

void Graphic::Awake() {
    RequireRectTransform(gameObject());
}

bool Graphic::ReceivesHitTests() const {
    if (!raycastTarget_ || !isActiveAndEnabled())
        return false;
    // Starts at the object itself, so one enabled non-blocking group on it or on an ancestor
    // rejects it.
    for (const SceneObject* o = &gameObject(); o; o = o->parent())
        for (auto* group : o->GetComponents<CanvasGroup>())
            if (group->enabled() && !group->blocksRaycasts())
                return false;
    return true;
}

void Graphic::Configure(const TemplateSettings& s) {
    color_ = s.GetColor("color", color_);
    raycastTarget_ = s.GetBool("raycastTarget", raycastTarget_);
}

} // namespace engine
