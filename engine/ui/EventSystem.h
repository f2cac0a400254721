#pragma once
// The pointer event system of the running engine (an Engine extension): pointer input, injected by tests
// or by the player's window, is handled in order in the frame's input phase and delivered to UI elements as
// down, up, click, enter, exit, begin drag, drag and end drag, through the interfaces of PointerEvents.h.
//
//   auto& events = engine::EventSystem::Current();
//   events.InjectPointerDown({100, 200});
//   events.InjectPointerMove({140, 200});     // past the drag threshold: begin drag, then drag
//   events.InjectPointerUp({140, 200});
//   engine.RunFrame();                        // all three are handled in this frame's input phase
//
// Hit tests find the topmost element under the pointer: an active object with a Graphic that receives hit
// tests, whose nearest enabled canvas carries an enabled GraphicRaycaster, and whose rectangle, seen on the
// screen through its root canvas's world camera (or drawn over the screen without one), holds the point.
// Elements sort by their canvas's sorting layer, then sorting order (a nested canvas uses its parent's
// unless it overrides sorting), then hierarchy order: later siblings are drawn, and hit, above earlier ones.
//
// A press goes to the nearest object, from the element up through its parents, with a down handler (or
// else a click handler); the drag to the nearest with a drag handler. A drag begins once the pointer has
// moved the threshold away from the press position. Release sends up to the pressed object, a click when
// it is released over the object it pressed and no drag began elsewhere, end drag to the dragged one. The
// pointer is a touch: it enters what it is over when it goes down and leaves everything when it comes up;
// moving it while up is hovering, which sends enter and exit alone. Handlers are components implementing
// the interface that are active and enabled (components without an enabled switch always are).
#include "engine/core/Event.h"
#include "engine/ui/PointerEvents.h"

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Engine;
class SceneObject;

class EventSystem {
public:
    explicit EventSystem(Engine& engine);
    ~EventSystem();
    EventSystem(const EventSystem&) = delete;
    EventSystem& operator=(const EventSystem&) = delete;

    static EventSystem& Current();

    // Input handled, in the order given, in the next input phase (the current one's, while it runs, go to the
    // next frame's).
    void InjectPointerDown(Vector2 position, PointerButton button = PointerButton::Left);
    void InjectPointerMove(Vector2 position);
    void InjectPointerUp(Vector2 position);
    // The application gaining (true) or losing (false) the input focus: raised as focusChanged.
    void InjectFocus(bool hasFocus);

    Event<bool> focusChanged;

    // Pixels the pointer must move from its press position before a drag begins (10 unless set).
    int pixelDragThreshold() const { return dragThreshold_; }
    void SetPixelDragThreshold(int pixels) { dragThreshold_ = pixels; }

    // Sorting layers from the lowest up; "Default" alone unless set. A name not listed sorts as "Default".
    void SetSortingLayers(std::vector<std::string> namesBottomUp) { layers_ = std::move(namesBottomUp); }
    int SortingLayerValue(std::string_view name) const;

    // The topmost element under the screen point, or null.
    SceneObject* HitTest(Vector2 screen) const;

    const PointerEventData& pointer() const { return pointer_; }
    bool isPointerDown() const { return pressed_; }

private:
    enum class InputKind { Down, Move, Up, Focus };
    struct Input {
        InputKind kind;
        Vector2 position;
        PointerButton button = PointerButton::Left;
        bool focus = false;
    };

    void Process();
    void Press(const Input& input);
    void Move(Vector2 position);
    void Release(Vector2 position);
    void UpdatePosition(Vector2 position);
    void Drag();
    void SetHovered(SceneObject* target);

    std::vector<Input> queue_, running_;
    PointerEventData pointer_;
    bool pressed_ = false;
    std::vector<Ref<SceneObject>> hovered_; // what the pointer is inside, innermost first
    int dragThreshold_ = 10;
    std::vector<std::string> layers_{"Default"};
    Subscription system_;
};

} // namespace engine
