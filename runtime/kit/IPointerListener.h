#pragma once
// Pointer notifications of one scene object as code callbacks: taps, presses, hovers and drags on any UI
// element. Each list is called with the listener's own object and the event system's pointer record.
//
//   auto* listener = resident::IPointerListener::Get(*button);
//   engine::HandlerId id = listener->OnClick.Add([](engine::SceneObject* go, engine::PointerEventData& e) { ... });
//   listener->OnClick.Remove(id);
#include "engine/core/Component.h"
#include "engine/core/NamedEvents.h"
#include "engine/ui/PointerEvents.h"

namespace resident {

class IPointerListener final : public engine::Behaviour,
                               public engine::NamedEventSource,
                               public engine::IPointerClickHandler,
                               public engine::IPointerDownHandler,
                               public engine::IPointerEnterHandler,
                               public engine::IPointerExitHandler,
                               public engine::IPointerUpHandler,
                               public engine::IDragHandler {
public:
    using DelegateCallback = engine::HandlerList<engine::SceneObject*, engine::PointerEventData&>;

    IPointerListener();

    // The object's listener, added when it has none.
    static IPointerListener* Get(engine::SceneObject& go);

    DelegateCallback OnClick;
    DelegateCallback OnDown;
    DelegateCallback OnEnter;
    DelegateCallback OnExit;
    DelegateCallback OnUp;
    DelegateCallback OnDragging;

    void OnPointerClick(engine::PointerEventData& eventData) override { Call(OnClick, eventData); }
    void OnPointerDown(engine::PointerEventData& eventData) override { Call(OnDown, eventData); }
    void OnPointerEnter(engine::PointerEventData& eventData) override { Call(OnEnter, eventData); }
    void OnPointerExit(engine::PointerEventData& eventData) override { Call(OnExit, eventData); }
    void OnPointerUp(engine::PointerEventData& eventData) override { Call(OnUp, eventData); }
    void OnDrag(engine::PointerEventData& eventData) override { Call(OnDragging, eventData); }

private:
    void Call(const DelegateCallback& list, engine::PointerEventData& eventData) {
        if (list.Count() > 0)
            list.Raise(&gameObject(), eventData);
    }
};

} // namespace resident
