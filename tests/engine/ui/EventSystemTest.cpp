#include "engine/ui/EventSystem.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiElement.h"
#include "tests/common/EngineFixture.h"

#include <string>
#include <vector>

using namespace engine;

namespace {

// Writes every pointer event it receives as "name:event" and keeps the record of the last one.
class Recorder : public Behaviour,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IPointerEnterHandler,
                 public IPointerExitHandler,
                 public IBeginDragHandler,
                 public IDragHandler,
                 public IEndDragHandler {
public:
    Recorder(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    PointerEventData last;

    void OnPointerDown(PointerEventData& e) override { Note("down", e); }
    void OnPointerUp(PointerEventData& e) override { Note("up", e); }
    void OnPointerClick(PointerEventData& e) override { Note("click", e); }
    void OnPointerEnter(PointerEventData& e) override { Note("enter", e); }
    void OnPointerExit(PointerEventData& e) override { Note("exit", e); }
    void OnBeginDrag(PointerEventData& e) override { Note("begin", e); }
    void OnDrag(PointerEventData& e) override { Note("drag", e); }
    void OnEndDrag(PointerEventData& e) override { Note("end", e); }

private:
    void Note(const char* what, PointerEventData& e) {
        log_.push_back(name_ + ":" + what);
        last = e;
    }
    std::vector<std::string>& log_;
    std::string name_;
};

// Takes drags only, or presses only.
class DragOnly : public Behaviour, public IDragHandler {
public:
    explicit DragOnly(std::vector<std::string>& log) : log_(log) {}
    void OnDrag(PointerEventData&) override { log_.push_back("drag"); }

private:
    std::vector<std::string>& log_;
};

class PressOnly : public Behaviour, public IPointerDownHandler, public IPointerUpHandler, public IPointerClickHandler {
public:
    explicit PressOnly(std::vector<std::string>& log) : log_(log) {}
    void OnPointerDown(PointerEventData&) override { log_.push_back("down"); }
    void OnPointerUp(PointerEventData&) override { log_.push_back("up"); }
    void OnPointerClick(PointerEventData&) override { log_.push_back("click"); }

private:
    std::vector<std::string>& log_;
};

class EventSystemTest : public testing_support::EngineTest {
protected:
    EventSystemTest() {
        canvasObject = SceneObject::Create("Canvas");
        canvas = canvasObject->AddComponent<Canvas>();
        canvasObject->AddComponent<GraphicRaycaster>();
    }

    // A 100 x 100 image centred on (x, y) of the screen (the canvas is drawn over the screen).
    SceneObject* Element(const char* name, float x, float y, SceneObject* parent = nullptr) {
        auto* o = SceneObject::Create(name, parent ? parent : canvasObject);
        o->AddComponent<Image>();
        o->transform().SetPosition({x, y, 0});
        return o;
    }
    Recorder* Record(SceneObject* o) { return o->AddComponent<Recorder>(log, o->name()); }
    EventSystem& events() { return EventSystem::Current(); }
    void Tap(Vector2 at) {
        events().InjectPointerDown(at);
        events().InjectPointerUp(at);
        eng().RunFrame();
    }

    SceneObject* canvasObject;
    Canvas* canvas;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(EventSystemTest, HitTestFindsTheTopmostTargetInDrawingOrder) {
    auto* back = Element("Back", 500, 500);
    auto* front = Element("Front", 520, 500); // a later sibling draws above
    EXPECT_EQ(events().HitTest({510, 500}), front);
    EXPECT_EQ(events().HitTest({460, 500}), back);
    EXPECT_EQ(events().HitTest({700, 500}), nullptr);

    // A nested canvas that overrides sorting with a higher order goes above later elements...
    auto* nested = back->AddComponent<Canvas>();
    nested->SetOverrideSorting(true);
    nested->SetSortingOrder(1);
    back->AddComponent<GraphicRaycaster>();
    EXPECT_EQ(events().HitTest({510, 500}), back);
    // ...on the same sorting layer only: a higher layer wins over any order.
    events().SetSortingLayers({"Default", "Top"});
    canvas->SetSortingLayerName("Top");
    EXPECT_EQ(events().HitTest({510, 500}), front);
    canvas->SetSortingLayerName("Default");

    // Without a raycaster on its canvas, the nested canvas's element is not a target.
    Object::DestroyImmediate(back->GetComponent<GraphicRaycaster>());
    EXPECT_EQ(events().HitTest({510, 500}), front);
    EXPECT_EQ(events().HitTest({460, 500}), nullptr);
}

TEST_F(EventSystemTest, ElementsThatTakeNoHitsAreSeenThrough) {
    auto* back = Element("Back", 500, 500);
    auto* front = Element("Front", 500, 500);
    front->GetComponent<Image>()->SetRaycastTarget(false);
    EXPECT_EQ(events().HitTest({500, 500}), back);
    front->GetComponent<Image>()->SetRaycastTarget(true);
    front->AddComponent<CanvasGroup>()->SetBlocksRaycasts(false);
    EXPECT_EQ(events().HitTest({500, 500}), back);
    back->SetActive(false);
    EXPECT_EQ(events().HitTest({500, 500}), nullptr);
}

TEST_F(EventSystemTest, HitTestsFollowRotationScaleAndTheCanvasCamera) {
    auto* bar = Element("Bar", 500, 500);
    RequireRectTransform(*bar).SetSizeDelta({200, 20});
    EXPECT_EQ(events().HitTest({590, 500}), bar);
    bar->transform().SetLocalRotation(Quaternion::Euler(0, 0, 90)); // now 20 wide, 200 tall
    EXPECT_EQ(events().HitTest({590, 500}), nullptr);
    EXPECT_EQ(events().HitTest({500, 590}), bar);

    // Seen through a camera showing 10 world units of height: the screen centre is the camera's position.
    auto* cam = SceneObject::Create("Camera")->AddComponent<Camera>();
    cam->transform().SetPosition({500, 500, -10});
    canvas->SetWorldCamera(cam);
    bar->transform().SetLocalRotation({});
    bar->transform().SetLocalScale({0.01f, 0.01f, 1}); // 2 x 0.2 world units, 216 x 21.6 pixels
    EXPECT_EQ(events().HitTest({960 + 100, 540}), bar);
    EXPECT_EQ(events().HitTest({960 + 115, 540}), nullptr);
}

TEST_F(EventSystemTest, TapSendsDownUpAndClickWithThePointerRecord) {
    auto* rec = Record(Element("A", 500, 500));
    events().InjectPointerDown({510, 490}, PointerButton::Right);
    eng().RunFrame();
    EXPECT_EQ(log, (Log{"A:enter", "A:down"}));
    EXPECT_EQ(rec->last.pressPosition, (Vector2{510, 490}));
    EXPECT_EQ(rec->last.button, PointerButton::Right);
    EXPECT_EQ(rec->last.pointerEnter.Get(), &rec->gameObject());

    events().InjectPointerUp({515, 490});
    eng().RunFrame();
    EXPECT_EQ(log, (Log{"A:enter", "A:down", "A:up", "A:click", "A:exit"}));
    EXPECT_EQ(rec->last.position, (Vector2{515, 490}));
    EXPECT_EQ(rec->last.delta, (Vector2{5, 0}));
    EXPECT_FALSE(events().isPointerDown());
}

TEST_F(EventSystemTest, InputWaitsForTheInputPhase) {
    Record(Element("A", 500, 500));
    events().InjectPointerDown({500, 500});
    EXPECT_TRUE(log.empty());
    eng().RunFrame();
    EXPECT_EQ(log, (Log{"A:enter", "A:down"}));
}

TEST_F(EventSystemTest, ReleaseElsewhereIsNoClick) {
    Record(Element("A", 500, 500));
    Record(Element("B", 800, 500));
    events().SetPixelDragThreshold(1000); // no drag, so the press stays eligible for a click
    events().InjectPointerDown({500, 500});
    events().InjectPointerMove({800, 500});
    events().InjectPointerUp({800, 500});
    eng().RunFrame();
    EXPECT_EQ(log, (Log{"A:enter", "A:down", "A:exit", "B:enter", "A:up", "B:exit"}));
}

TEST_F(EventSystemTest, DragBeginsPastTheThreshold) {
    auto* rec = Record(Element("A", 500, 500));
    events().InjectPointerDown({500, 500});
    events().InjectPointerMove({505, 500}); // under the 10-pixel threshold
    eng().RunFrame();
    EXPECT_EQ(log, (Log{"A:enter", "A:down"}));
    events().InjectPointerMove({510, 500});
    events().InjectPointerMove({520, 500});
    eng().RunFrame();
    EXPECT_EQ(log, (Log{"A:enter", "A:down", "A:begin", "A:drag", "A:drag"}));
    EXPECT_TRUE(rec->last.dragging);
    EXPECT_EQ(rec->last.delta, (Vector2{10, 0}));
    EXPECT_EQ(rec->last.pointerDrag.Get(), &rec->gameObject());

    events().InjectPointerUp({520, 500});
    eng().RunFrame();
    // Released over the object it pressed: still a click, as the drag was the same object's.
    EXPECT_EQ(log, (Log{"A:enter", "A:down", "A:begin", "A:drag", "A:drag", "A:up", "A:click", "A:end", "A:exit"}));
    EXPECT_FALSE(rec->last.dragging);
}

TEST_F(EventSystemTest, EventsBubbleToTheNearestHandler) {
    auto* parent = Element("Parent", 500, 500);
    parent->AddComponent<DragOnly>(log);
    auto* child = Element("Child", 500, 500, parent);
    auto* press = child->AddComponent<PressOnly>(log);
    Element("Grand", 500, 500, child); // hit first, with no handler of its own

    // The parent takes the drag: a drag of another object than the pressed one cancels the press.
    events().InjectPointerDown({500, 500});
    events().InjectPointerMove({530, 500});
    events().InjectPointerUp({530, 500});
    eng().RunFrame();
    EXPECT_EQ(log, (Log{"down", "up", "drag"}));

    // A disabled handler does not count: with no press target, a tap clicks nothing.
    log.clear();
    press->SetEnabled(false);
    Tap({500, 500});
    EXPECT_TRUE(log.empty());
    press->SetEnabled(true);
    Tap({500, 500});
    EXPECT_EQ(log, (Log{"down", "up", "click"}));
}

TEST_F(EventSystemTest, EnterAndExitWalkTheHierarchy) {
    auto* panel = Element("Panel", 500, 500);
    RequireRectTransform(*panel).SetSizeDelta({600, 200});
    Record(panel);
    auto* left = Element("Left", 400, 500, panel);
    auto* right = Element("Right", 600, 500, panel);
    Record(left);
    Record(right);

    events().InjectPointerMove({400, 500}); // hovering with the pointer up
    eng().RunFrame();
    EXPECT_EQ(log, (Log{"Left:enter", "Panel:enter"}));
    log.clear();
    events().InjectPointerMove({600, 500}); // the panel is common to both: it is not left
    eng().RunFrame();
    EXPECT_EQ(log, (Log{"Left:exit", "Right:enter"}));
    log.clear();
    events().InjectPointerMove({1500, 500});
    eng().RunFrame();
    EXPECT_EQ(log, (Log{"Right:exit", "Panel:exit"}));
}

TEST_F(EventSystemTest, ButtonsClickAndFocusIsRaised) {
    auto* button = Element("OK", 500, 500)->AddComponent<Button>();
    int clicks = 0;
    auto s = button->onClick.Subscribe([&] { ++clicks; });
    Tap({500, 500});
    EXPECT_EQ(clicks, 1);

    std::vector<bool> focus;
    auto f = events().focusChanged.Subscribe([&](bool has) { focus.push_back(has); });
    events().InjectFocus(false);
    events().InjectFocus(true);
    eng().RunFrame();
    EXPECT_EQ(focus, (std::vector<bool>{false, true}));
}

TEST_F(EventSystemTest, CameraConvertsBetweenScreenAndWorld) {
    EXPECT_EQ(Camera::main(), nullptr);
    auto* cam = SceneObject::Create("Main Camera")->AddComponent<Camera>();
    EXPECT_EQ(Camera::main(), cam);
    cam->orthographicSize = 5.4f; // 10.8 units on 1080 pixels: 100 pixels a unit
    cam->transform().SetPosition({1, 2, -10});
    Vector3 w = cam->ScreenToWorldPoint({960 + 100, 540 - 50, 10});
    EXPECT_NEAR(w.x, 2, 1e-4);
    EXPECT_NEAR(w.y, 1.5, 1e-4);
    EXPECT_NEAR(w.z, 0, 1e-4);
    Vector3 s = cam->WorldToScreenPoint(w);
    EXPECT_NEAR(s.x, 1060, 1e-2);
    EXPECT_NEAR(s.y, 490, 1e-2);
    EXPECT_NEAR(s.z, 10, 1e-4);

    // The pointer's point in an element's plane, through the camera and over the screen.
    auto* plane = SceneObject::Create("Plane");
    plane->transform().SetPosition({0, 0, 3});
    auto through = ScreenPointToWorldPointInPlane(plane->transform(), {1060, 490}, cam);
    ASSERT_TRUE(through);
    EXPECT_NEAR(through->x, 2, 1e-4);
    EXPECT_NEAR(through->z, 3, 1e-4);
    auto over = ScreenPointToWorldPointInPlane(plane->transform(), {300, 400}, nullptr);
    ASSERT_TRUE(over);
    EXPECT_EQ(*over, (Vector3{300, 400, 3}));
    plane->transform().SetLocalRotation(Quaternion::Euler(0, 90, 0)); // edge-on to the view
    EXPECT_FALSE(ScreenPointToWorldPointInPlane(plane->transform(), {300, 400}, nullptr));
    cam->SetEnabled(false);
    EXPECT_EQ(Camera::main(), nullptr);
}

} // namespace
