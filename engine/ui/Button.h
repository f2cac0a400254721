#pragma once
// A clickable UI element. The pointer event system calls Click(); whoever cares subscribes to onClick.
//
//   engine::Subscription s = button->onClick.Subscribe([] { ... });
//
// The button tints the graphic on its object by its state: normal, highlighted (the pointer is over it),
// pressed (the press it took is held) or disabled.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/ui/PointerEvents.h"

namespace engine {

class TemplateSettings;

struct ColorBlock {
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
};

class Button final : public Behaviour, public IPointerClickHandler {
public:
    Event<> onClick;
    ColorBlock colors;
    // Whether the button takes clicks; a non-interactable one shows disabledColor.
    bool interactable = true;

    // Raises onClick, unless the button is inactive, disabled or not interactable.
    void Click() {
        if (isActiveAndEnabled() && interactable)
            onClick.Raise();
    }
    void OnPointerClick(PointerEventData&) override { Click(); }

    // The colour of the button's state, read from the event system's pointer.
    Color CurrentTint() const;

    // Template settings: "interactable", "normalColor", "highlightedColor", "pressedColor", "disabledColor".
    void Configure(const TemplateSettings& settings);
};

} // namespace engine
