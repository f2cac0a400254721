#pragma once
// A clickable UI element. The pointer event system calls Click(); whoever cares subscribes to onClick.
//
//   engine::Subscription s = button->onClick.Subscribe([] { ... });
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/ui/PointerEvents.h"

namespace engine {

class Button final : public Behaviour, public IPointerClickHandler {
public:
    Event<> onClick;

    // Raises onClick, unless the button is inactive or disabled.
    void Click() {
        if (isActiveAndEnabled())
            onClick.Raise();
    }
    void OnPointerClick(PointerEventData&) override { Click(); }
};

} // namespace engine
