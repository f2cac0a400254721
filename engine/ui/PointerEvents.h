#pragma once
// The pointer event record and the handler interfaces of the event system. A component takes part by
// implementing the interfaces of the events it wants; the event system calls them on the main thread.
//
//   class Knob : public engine::Behaviour, public engine::IPointerClickHandler {
//   public:
//       void OnPointerClick(engine::PointerEventData& e) override { ... e.position ... }
//   };
#include "engine/core/Math.h"
#include "engine/core/Ref.h"

namespace engine {

class SceneObject;

enum class PointerButton { Left, Right, Middle };

// The state of the pointer, one record for as long as the pointer lives: handlers see, and may change, the
// same record from press to release (a handler that sets dragging starts the drag at once).
struct PointerEventData {
    Vector2 position;      // screen pixels, origin at the bottom left
    Vector2 delta;         // movement since the previous event
    Vector2 pressPosition; // where the pointer went down
    PointerButton button = PointerButton::Left;
    bool dragging = false;
    bool eligibleForClick = false;
    // False lets a drag begin on the first movement, without the event system's threshold.
    bool useDragThreshold = true;
    Ref<SceneObject> pointerEnter; // the element the pointer is over
    Ref<SceneObject> pointerPress; // the element that took the press
    Ref<SceneObject> pointerDrag;  // the element that takes the drag
};

class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& eventData) = 0;
};

class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& eventData) = 0;
};

class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& eventData) = 0;
};

class IPointerEnterHandler {
public:
    virtual ~IPointerEnterHandler() = default;
    virtual void OnPointerEnter(PointerEventData& eventData) = 0;
};

class IPointerExitHandler {
public:
    virtual ~IPointerExitHandler() = default;
    virtual void OnPointerExit(PointerEventData& eventData) = 0;
};

class IBeginDragHandler {
public:
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& eventData) = 0;
};

class IDragHandler {
public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(PointerEventData& eventData) = 0;
};

class IEndDragHandler {
public:
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& eventData) = 0;
};

} // namespace engine
