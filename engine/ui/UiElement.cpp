/*
 * Gives an object's rectangle transform, adding one only when its current transform is another
 * kind.
 */
#include "engine/ui/UiElement.h"

#include "engine/core/SceneObject.h"

namespace engine {

RectTransform& RequireRectTransform(SceneObject& object) {
    if (auto* rect = dynamic_cast<RectTransform*>(&object.transform()))
        return *rect;
    return *object.AddComponent<RectTransform>();
}

} // namespace engine
