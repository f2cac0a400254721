/*
 * Turns queued pointer input into handler calls on scene objects. The Inject methods just queue;
 * Process runs in the input phase and passes each entry, in order, to Press, Move, Release or
 * focusChanged. The pointer steps hit-test the screen point and share one PointerEventData, whose
 * pointerPress, pointerDrag and pointerEnter link a press to the moves and the release after it.
 * SetHovered keeps enter and exit calls paired. Handlers can destroy objects, so these links are
 * held as Refs and looked up again when used.
 */
#include "engine/ui/EventSystem.h"

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/RectTransform.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace engine {
namespace {

// A Behaviour must be active and enabled to count. A component that is not a Behaviour has no such
// switch and counts as soon as it implements I.
template <class I> bool Handles(Component& c) {
    if (!dynamic_cast<I*>(&c))
        return false;
    auto* b = dynamic_cast<Behaviour*>(&c);
    return !b || b->isActiveAndEnabled();
}

// Calls the handlers of I on the object; answers whether there was one. Handlers may destroy components
// or objects, so each is looked up again before its call.
template <class I, class Call> bool Execute(SceneObject* object, Call&& call) {
    if (!object)
        return false;
    // Collected before the first call, because a handler may change the object's component list
    // while it is being walked.
    std::vector<Ref<Component>> handlers;
    for (auto* c : object->GetComponents<Component>())
        if (Handles<I>(*c))
            handlers.emplace_back(c);
    for (auto& h : handlers)
        if (Component* c = h.Get(); c && Handles<I>(*c))
            call(*dynamic_cast<I*>(c));
    return !handlers.empty();
}

// The nearest object, from this one up through its parents, with a handler of I.
template <class I> SceneObject* HandlerOf(SceneObject* object) {
    for (SceneObject* o = object; o; o = o->parent())
        for (auto* c : o->GetComponents<Component>())
            if (Handles<I>(*c))
                return o;
    return nullptr;
}

// Calls the nearest object with a handler and stops there; parents further up do not get the
// event. Answers that object, or null when there is none.
template <class I, class Call> SceneObject* ExecuteHierarchy(SceneObject* object, Call&& call) {
    SceneObject* target = HandlerOf<I>(object);
    Execute<I>(target, call);
    return target;
}

SceneObject* CommonAncestor(SceneObject* a, SceneObject* b) {
    for (SceneObject* x = a; x; x = x->parent())
        for (SceneObject* y = b; y; y = y->parent())
            if (x == y)
                return x;
    return nullptr;
}

bool HasRaycaster(const Canvas& canvas) {
    for (auto* r : canvas.gameObject().GetComponents<GraphicRaycaster>())
        if (r->enabled())
            return true;
    return false;
}

// The canvas whose sorting values the elements of this one use.
const Canvas& SortingCanvas(Canvas& canvas) {
    Canvas* at = &canvas;
    // Climbs until a canvas overrides sorting or has no enabled canvas above it.
    while (!at->overrideSorting()) {
        SceneObject* up = at->gameObject().parent();
        Canvas* parent = up ? Canvas::Of(*up) : nullptr;
        if (!parent)
            break;
        at = parent;
    }
    return *at;
}

// The sign of each cross product tells on which side of an edge the point lies; inside, the signs
// do not mix. For the square (0,0) to (2,2), the point (3,1) gives 2 on the bottom edge and -2 on
// the right one, so it is outside. Either winding works, which covers mirrored elements, and a
// point on an edge counts as inside.
bool QuadContains(const std::array<Vector2, 4>& quad, Vector2 p) {
    bool left = false, right = false;
    for (std::size_t i = 0; i < quad.size(); ++i) {
        Vector2 a = quad[i], b = quad[(i + 1) % quad.size()];
        float side = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        left = left || side > 0;
        right = right || side < 0;
    }
    return !(left && right);
}

bool ScreenRectContains(const RectTransform& rt, Canvas& canvas, Vector2 screen) {
    const Rect r = rt.rect();
    if (r.width <= 0 || r.height <= 0)
        return false;
    // The camera comes from the root canvas, since a nested canvas is seen through the root's
    // camera.
    const Camera* camera = canvas.rootCanvas()->worldCamera();
    const std::array<Vector3, 4> local{
        {{r.x, r.y, 0}, {r.x + r.width, r.y, 0}, {r.x + r.width, r.y + r.height, 0}, {r.x, r.y + r.height, 0}}};
    std::array<Vector2, 4> quad;
    for (std::size_t i = 0; i < local.size(); ++i)
        quad[i] = WorldToScreenPoint(camera, rt.TransformPoint(local[i]));
    return QuadContains(quad, screen);
}

struct HitSearch {
    const EventSystem& events;
    Vector2 point;
    SceneObject* best = nullptr;
    std::tuple<int, int> bestSorting{};

    void Visit(SceneObject& object) {
        if (!object.activeSelf())
            return;
        Consider(object);
        for (std::size_t i = 0; i < object.childCount(); ++i)
            Visit(*object.GetChild(i));
    }

    // A candidate needs a graphic that receives hit tests, a rect transform, and an enabled
    // raycaster on its nearest canvas; a raycaster on a canvas further up does not count.
    void Consider(SceneObject& object) {
        auto* graphic = object.GetComponent<Graphic>();
        auto* rt = dynamic_cast<RectTransform*>(&object.transform());
        if (!graphic || !rt || !graphic->ReceivesHitTests())
            return;
        Canvas* canvas = Canvas::Of(object);
        if (!canvas || !HasRaycaster(*canvas) || !ScreenRectContains(*rt, *canvas, point))
            return;
        const Canvas& sorting = SortingCanvas(*canvas);
        // Tuples compare layer first, then order: layer 1 with order 0 lies above layer 0 with
        // order 100.
        std::tuple<int, int> key{events.SortingLayerValue(sorting.sortingLayerName()), sorting.sortingOrder()};
        // Visited in drawing order: of equal sorting, the later one is on top.
        if (!best || key >= bestSorting) {
            best = &object;
            bestSorting = key;
        }
    }
};

} // namespace

EventSystem::EventSystem(Engine& engine) : system_(engine.AddSystem(Phase::Input, [this] { Process(); })) {}

EventSystem::~EventSystem() = default;

EventSystem& EventSystem::Current() {
    return Engine::Current().Extension<EventSystem>();
}

void EventSystem::InjectPointerDown(Vector2 position, PointerButton button) {
    queue_.push_back({InputKind::Down, position, button});
}

void EventSystem::InjectPointerMove(Vector2 position) {
    queue_.push_back({InputKind::Move, position});
}

void EventSystem::InjectPointerUp(Vector2 position) {
    queue_.push_back({InputKind::Up, position});
}

void EventSystem::InjectFocus(bool hasFocus) {
    queue_.push_back({InputKind::Focus, {}, PointerButton::Left, hasFocus});
}

// The value is the name's position in layers_, so later layers sort on top. An unknown name takes
// the value of "Default", or 0 when that is not listed either.
int EventSystem::SortingLayerValue(std::string_view name) const {
    auto at = std::find(layers_.begin(), layers_.end(), name);
    if (at == layers_.end())
        at = std::find(layers_.begin(), layers_.end(), "Default");
    return at == layers_.end() ? 0 : static_cast<int>(at - layers_.begin());
}

SceneObject* EventSystem::HitTest(Vector2 screen) const {
    HitSearch search{*this, screen};
    for (auto* root : Engine::Current().Roots())
        search.Visit(*root);
    return search.best;
}

void EventSystem::Process() {
    std::swap(queue_, running_); // input injected by handlers waits for the next frame
    for (const Input& input : running_) {
        switch (input.kind) {
        case InputKind::Down:
            Press(input);
            break;
        case InputKind::Move:
            Move(input.position);
            break;
        case InputKind::Up:
            Release(input.position);
            break;
        case InputKind::Focus:
            focusChanged.Raise(input.focus);
            break;
        }
    }
    running_.clear();
}

void EventSystem::UpdatePosition(Vector2 position) {
    // Must come before the new position is stored, or the delta would be zero.
    pointer_.delta = position - pointer_.position;
    pointer_.position = position;
}

void EventSystem::Press(const Input& input) {
    if (pressed_)
        Release(pointer_.position); // a press without a release of the one before ends that one first
    PointerEventData& p = pointer_;
    p.position = input.position;
    p.delta = {};
    p.button = input.button;
    SceneObject* over = HitTest(input.position);
    // Hover comes first, so handlers see the pointer enter before it goes down. The fields below
    // are reset before OnPointerDown, which leaves a handler free to change them, for example to
    // switch off useDragThreshold.
    SetHovered(over);
    p.eligibleForClick = true;
    p.dragging = false;
    p.useDragThreshold = true;
    p.pressPosition = input.position;
    pressed_ = true;
    SceneObject* pressed = ExecuteHierarchy<IPointerDownHandler>(over, [&p](auto& h) { h.OnPointerDown(p); });
    // Without a down handler the click handler takes the press, so a Button, which implements just
    // the click, is still recorded as pressed.
    p.pointerPress = pressed ? pressed : HandlerOf<IPointerClickHandler>(over);
    p.pointerDrag = HandlerOf<IDragHandler>(over);
}

void EventSystem::Move(Vector2 position) {
    UpdatePosition(position);
    SetHovered(HitTest(position));
    if (pressed_)
        Drag();
}

void EventSystem::Drag() {
    PointerEventData& p = pointer_;
    if (!p.pointerDrag || (p.delta.x == 0 && p.delta.y == 0))
        return;
    if (!p.dragging) {
        Vector2 d = p.pressPosition - p.position;
        float threshold = static_cast<float>(dragThreshold_);
        // Compares squares to avoid a root. With a threshold of 10, a move of (6, 7) gives 85 <
        // 100 and waits, while (6, 8) gives 100 and starts the drag.
        if (p.useDragThreshold && d.x * d.x + d.y * d.y < threshold * threshold)
            return;
        Execute<IBeginDragHandler>(p.pointerDrag.Get(), [&p](auto& h) { h.OnBeginDrag(p); });
        p.dragging = true;
    }
    // A drag taken by another object than the press cancels the press: no click follows.
    if (!(p.pointerPress == p.pointerDrag)) {
        Execute<IPointerUpHandler>(p.pointerPress.Get(), [&p](auto& h) { h.OnPointerUp(p); });
        p.eligibleForClick = false;
        // With pointerPress null, later moves that enter this block do nothing, as Execute ignores
        // a null object, and Release sends no second up.
        p.pointerPress = nullptr;
    }
    Execute<IDragHandler>(p.pointerDrag.Get(), [&p](auto& h) { h.OnDrag(p); });
}

void EventSystem::Release(Vector2 position) {
    if (!pressed_)
        return;
    PointerEventData& p = pointer_;
    UpdatePosition(position);
    SceneObject* over = HitTest(position);
    Execute<IPointerUpHandler>(p.pointerPress.Get(), [&p](auto& h) { h.OnPointerUp(p); });
    SceneObject* clickTarget = HandlerOf<IPointerClickHandler>(over);
    // A click needs the object that took the press to be the click handler found under the release
    // point, so sliding off before letting go cancels it.
    if (p.pointerPress && p.pointerPress.Get() == clickTarget && p.eligibleForClick)
        Execute<IPointerClickHandler>(clickTarget, [&p](auto& h) { h.OnPointerClick(p); });
    p.eligibleForClick = false;
    p.pointerPress = nullptr;
    // OnEndDrag goes out just when dragging was set, so it pairs with an earlier OnBeginDrag.
    if (p.pointerDrag && p.dragging)
        Execute<IEndDragHandler>(p.pointerDrag.Get(), [&p](auto& h) { h.OnEndDrag(p); });
    p.dragging = false;
    p.pointerDrag = nullptr;
    pressed_ = false;
    SetHovered(nullptr); // a lifted touch is over nothing
}

// Moves the hover to a new target, or clears it for null. Going from child A to child B of one
// panel exits A and enters B, and the panel, their common ancestor, hears nothing.
void EventSystem::SetHovered(SceneObject* target) {
    PointerEventData& p = pointer_;
    auto exit = [&p](auto& h) { h.OnPointerExit(p); };
    // Also taken when the object last entered is gone: its ancestors in hovered_ still need their
    // exit, and the new target's whole chain is then entered afresh.
    if (!target || !p.pointerEnter) {
        auto leaving = std::move(hovered_);
        hovered_.clear();
        for (auto& h : leaving)
            Execute<IPointerExitHandler>(h.Get(), exit);
        if (!target) {
            p.pointerEnter = nullptr;
            return;
        }
    }
    if (p.pointerEnter.Get() == target)
        return;
    // Leave up to the first ancestor both share, enter from there down to the new target.
    SceneObject* common = CommonAncestor(p.pointerEnter.Get(), target);
    for (SceneObject* o = p.pointerEnter.Get(); o && o != common; o = o->parent()) {
        Execute<IPointerExitHandler>(o, exit);
        std::erase_if(hovered_, [o](const Ref<SceneObject>& h) { return h.Get() == o; });
    }
    // Set before the enter calls, so handlers that read the pointer see the new target.
    p.pointerEnter = target;
    std::size_t inner = 0; // the entered objects go in front of those still hovered, innermost first
    for (SceneObject* o = target; o && o != common; o = o->parent()) {
        Execute<IPointerEnterHandler>(o, [&p](auto& h) { h.OnPointerEnter(p); });
        hovered_.insert(hovered_.begin() + static_cast<std::ptrdiff_t>(inner++), o);
    }
}

} // namespace engine
