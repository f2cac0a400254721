/*
 * Works out a button's tint from its own flags and the event system's pointer, and reads its
 * settings from a template. The tint is computed afresh on each call, so there is no stored state
 * to keep in step.
 */
#include "engine/ui/Button.h"

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/ui/EventSystem.h"

namespace engine {
namespace {

// A press or hover often lands on a child such as a label, so the walk goes up the parents. A null
// object answers false.
bool IsSelfOrBelow(const SceneObject* object, const SceneObject& button) {
    for (; object; object = object->parent())
        if (object == &button)
            return true;
    return false;
}

} // namespace

Color Button::CurrentTint() const {
    if (!isActiveAndEnabled() || !interactable)
        return colors.disabledColor;
    // Without an event system nothing can be over or on the button; asking must not create one.
    if (!Engine::Current().HasExtension<EventSystem>())
        return colors.normalColor;
    const EventSystem& events = EventSystem::Current();
    const PointerEventData& pointer = events.pointer();
    // Tested before hover, and without asking where the pointer is now, so a held button stays
    // pressed when the pointer slides off.
    if (events.isPointerDown() && IsSelfOrBelow(pointer.pointerPress.Get(), gameObject()))
        return colors.pressedColor;
    if (IsSelfOrBelow(pointer.pointerEnter.Get(), gameObject()))
        return colors.highlightedColor;
    return colors.normalColor;
}

void Button::Configure(const TemplateSettings& s) {
    interactable = s.GetBool("interactable", interactable);
    colors.normalColor = s.GetColor("normalColor", colors.normalColor);
    colors.highlightedColor = s.GetColor("highlightedColor", colors.highlightedColor);
    colors.pressedColor = s.GetColor("pressedColor", colors.pressedColor);
    colors.disabledColor = s.GetColor("disabledColor", colors.disabledColor);
}

} // namespace engine
