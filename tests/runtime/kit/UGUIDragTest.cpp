/*
 * Drives a draggable UI item through simulated pointer input and checks where it ends up, which
 * callbacks fire and which messages arrive. The fixture builds a small scene, each test changes
 * settings on the drag component, and the helpers inject one pointer event and run one frame, so
 * the result can be checked straight after the call. Extra frames are run where the item has to
 * catch up with the pointer or a return animation has to finish. Drop targets carry a component
 * that logs incoming messages as text, so that whole message sequences can be compared in order.
 */
#include "runtime/kit/UGUIDrag.h"

#include "engine/core/SceneObject.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiElement.h"
#include "tests/common/EngineFixture.h"

#include <any>
#include <cmath>
#include <string>
#include <vector>

using namespace engine;
using resident::ColliderArray;
using resident::DragBackEffect;
using resident::TriggerType;
using resident::UGUIDrag;

namespace {

using Log = std::vector<std::string>;

// Writes the drag messages it receives with their argument: "OnHover(Item)", "OnDrop[2]", "OnHoverOut()".
class Inbox : public Component {
public:
    Log got;

protected:
    void Awake() override {
        // The lambda outlives the loop, so it copies the name pointer; that is fine because the
        // pointer refers to a string literal, which lives as long as the program.
        for (const char* name : {"OnHover", "OnHoverOut", "OnDrop"})
            RegisterMessage(name, [this, name](const std::any& a) { got.push_back(name + Describe(a)); });
    }

private:
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so the types
    // are tried in turn. The match is exact: an argument of another type is logged as "?" and
    // makes the comparison fail visibly, while an empty one gives "()".
    static std::string Describe(const std::any& a) {
        if (auto* o = std::any_cast<SceneObject*>(&a))
            return "(" + (*o)->name() + ")";
        if (auto* hits = std::any_cast<ColliderArray>(&a))
            return "[" + std::to_string(hits->size()) + "]";
        return a.has_value() ? "?" : "()";
    }
};

// Slots are put on this layer and the drag's rayCastMask is set to it; a collider has to be on it
// to count as a target here.
constexpr int kTargetLayer = 8;

class UGUIDragTest : public testing_support::EngineTest {
protected:
    UGUIDragTest() {
        canvas = SceneObject::Create("Canvas");
        // The order 3 matters to ReturnEffects, which expects the item's temporary canvas at 4.
        canvas->AddComponent<Canvas>()->SetSortingOrder(3);
        canvas->AddComponent<GraphicRaycaster>();
        shelf = SceneObject::Create("Shelf", canvas);
        // The shelf is shifted so that local and world positions differ: the item at world (100,
        // 100, 0) has local position (50, 100, 0), the value the return tests compare with.
        shelf->transform().SetPosition({50, 0, 0});
        item = SceneObject::Create("Item", shelf);
        item->AddComponent<Image>();
        item->transform().SetPosition({100, 100, 0});
        SceneObject::Create("After", shelf); // the item is not the last child: sibling order shows
        drag = item->AddComponent<UGUIDrag>();
        drag->rayCastMask = LayerBit(kTargetLayer);
        eng().RunFrame(); // Start
    }

    // A 50 x 50 drop target centred on (x, y).
    SceneObject* Slot(const char* name, float x, float y, float z = 0) {
        // Size 50 means 25 to each side, so a slot at (100, 100) covers 75 to 125 on both axes.
        // Slots hang under the canvas, not the shelf, and so leave the item's sibling index alone.
        auto* o = SceneObject::Create(name, canvas);
        o->transform().SetPosition({x, y, z});
        o->AddComponent<BoxCollider2D>()->SetSize({50, 50});
        o->GetComponent<BoxCollider2D>()->SetLayer(kTargetLayer);
        o->AddComponent<Inbox>();
        return o;
    }
    // Returns the live log, not a copy. The object must have an Inbox, as the component pointer is
    // not checked.
    static const Log& Got(SceneObject* o) { return o->GetComponent<Inbox>()->got; }

    void Press(Vector2 at) {
        EventSystem::Current().InjectPointerDown(at);
        eng().RunFrame();
    }
    void MoveTo(Vector2 at) {
        EventSystem::Current().InjectPointerMove(at);
        eng().RunFrame();
    }
    void Lift(Vector2 at) {
        EventSystem::Current().InjectPointerUp(at);
        eng().RunFrame();
    }
    // Press on the item, drag it to the point (frames enough for it to arrive), let go.
    void DragTo(Vector2 at) {
        Press({100, 100});
        MoveTo(at);
        // The follow factor is 1 from the 71st frame on, so 80 frames put the item on the target
        // whatever the distance.
        eng().RunFrames(80);
        Lift(at);
    }

    SceneObject* canvas;
    SceneObject* shelf;
    SceneObject* item;
    UGUIDrag* drag;
};

// The item is put back to 0 before each frame, so its x afterwards is the factor times the
// target's 1e6. A first step to 310000 therefore reads as 0.31, which shows that the factor grows
// by 0.01 before it is used.
TEST_F(UGUIDragTest, FollowFactorClimbsFromPointThreeOneAndIsOneFromTheSeventyFirstFrame) {
    PointerEventData e;
    e.position = {100, 100};
    drag->OnPointerDown(e);
    std::vector<float> factors;
    for (int frame = 1; frame <= 72; ++frame) {
        item->transform().SetPosition({0, 0, 0});
        drag->SetDragTargetWorldPos({1e6f, 0, 0}); // far, so the step shows the factor
        eng().RunFrame();
        factors.push_back(item->transform().position().x / 1e6f);
    }
    EXPECT_NEAR(factors[0], 0.31f, 1e-6);
    EXPECT_NEAR(factors[1], 0.32f, 1e-6);
    EXPECT_LT(factors[69], 1.0f); // the 70th: 0.3 + 70 * 0.01 in single precision is still short of 1
    EXPECT_EQ(factors[70], 1.0f);
    EXPECT_EQ(factors[71], 1.0f);
}

// The callbacks only count, apart from the begin callback, which also checks the state at that
// moment: the item already hangs under the canvas, while prevParent still names the shelf.
TEST_F(UGUIDragTest, DragMovesTheItemUnderTheDraggingParentAndDropsItInPlace) {
    int begins = 0, moves = 0, steps = 0, ends = 0;
    drag->OnBeginDragAction.Add([&](UGUIDrag& d, PointerEventData* e) {
        ++begins;
        EXPECT_EQ(&d, drag);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->position, (Vector2{100, 100}));
        EXPECT_EQ(d.prevParent(), &shelf->transform());
        EXPECT_EQ(item->parent(), canvas); // lifted before the callback
    });
    drag->OnDragTargetMoveAction.Add([&](UGUIDrag&) { ++moves; });
    drag->OnDragAction.Add([&](UGUIDrag&, PointerEventData*) { ++steps; });
    drag->OnEndDragAction.Add([&](UGUIDrag&, PointerEventData*) { ++ends; });

    Press({100, 100});
    EXPECT_TRUE(drag->isDragging());
    EXPECT_FALSE(item->GetComponent<Image>()->raycastTarget());
    MoveTo({300, 200});
    eng().RunFrames(80);
    // The grab offset is kept: pressed on the item's origin, the origin follows the finger.
    EXPECT_NEAR(item->transform().position().x, 300, 1e-3);
    EXPECT_NEAR(item->transform().position().y, 200, 1e-3);
    // Moves are counted as the item follows over many frames, steps only when pointer input
    // arrives; hence many of the former and exactly two of the latter.
    EXPECT_GT(moves, 10);
    EXPECT_EQ(steps, 2); // the press's own step, then the move

    Lift({300, 200});
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1); // up and end drag both release; the second finds nothing to do
    EXPECT_FALSE(drag->isDragging());
    // Release gives back the parent and the sibling index but keeps the world position, as
    // releaseAutoBack is not set here.
    EXPECT_EQ(item->parent(), shelf);
    EXPECT_EQ(item->GetSiblingIndex(), 0);
    EXPECT_NEAR(item->transform().position().x, 300, 1e-3);
    EXPECT_TRUE(item->GetComponent<Image>()->raycastTarget());
}

// Combines a custom dragging parent with rotation, depth and offset. Release must undo parent,
// depth and rotation.
TEST_F(UGUIDragTest, LiftSettingsApplyWhileDraggedAndAreUndoneOnRelease) {
    auto* hand = SceneObject::Create("Hand");
    hand->transform().SetPosition({0, 0, -1});
    drag->dragingParentNode = &hand->transform();
    drag->dragChangeRotate = 30;
    drag->dragOffsetZ = 5;
    drag->dragOffset = {200, -100}; // 2 and -1 world units
    drag->isDragOriginPoint = true;

    Press({110, 90}); // 10 units off the origin: snapped away, as the origin goes to the finger
    eng().RunFrames(80);
    EXPECT_EQ(item->parent(), hand);
    const Vector3 p = item->transform().position();
    // The origin snaps to the finger at (110, 90), then the offset adds 2 and -1, giving (112,
    // 89). With the grab offset kept, it would have stayed 10 units off on each axis.
    EXPECT_NEAR(p.x, 112, 1e-3);
    EXPECT_NEAR(p.y, 89, 1e-3);
    EXPECT_NEAR(p.z, 5, 1e-3);
    const Quaternion r = item->transform().localRotation();
    // For a turn about z alone, r.z is the sine and r.w the cosine of half the angle, so twice the
    // arctangent gives the angle: 30 degrees is stored as about 0.259 and 0.966.
    EXPECT_NEAR(2 * std::atan2(r.z, r.w) * 180 / 3.14159265f, 30, 1e-2);

    Lift({110, 90});
    eng().RunFrames(20);
    EXPECT_EQ(item->parent(), shelf);
    EXPECT_NEAR(item->transform().position().z, 0, 1e-3);
    EXPECT_NEAR(item->transform().localRotation().z, 0, 1e-4);
}

// Moves the item between two starts so that a second caching would show: going back would then
// lead to (400, 400) under the canvas instead of the item's place on the shelf.
TEST_F(UGUIDragTest, SecondDragStartWhileDownIsIgnored) {
    int starts = 0;
    drag->OnPrevBeginDragAction.Add([&](UGUIDrag&, PointerEventData*) { ++starts; });
    Press({100, 100});
    item->transform().SetPosition({400, 400, 0});
    PointerEventData again;
    again.position = {400, 400};
    drag->OnBeginDrag(again);
    EXPECT_EQ(starts, 1);
    // The cache still holds the place from before the first start.
    drag->BackPosition(DragBackEffect::Immediately);
    EXPECT_EQ(item->parent(), shelf);
    EXPECT_EQ(item->transform().localPosition(), (Vector3{50, 100, 0}));
    EXPECT_EQ(item->GetSiblingIndex(), 0);
}

// With no slot in the scene, the press and both moves each find nothing and send one OnHoverOut,
// even though nothing was hovered before. The release still sends OnDrop, with an array of size 0.
TEST_F(UGUIDragTest, HoverOutOnEveryStepAndTheDropMessageWithAnEmptyArray) {
    drag->sendHoverEvent = true;
    item->AddComponent<Inbox>();
    Press({100, 100});
    MoveTo({120, 100});
    MoveTo({140, 100});
    Lift({140, 100});
    EXPECT_EQ(Got(item), (Log{"OnHoverOut()", "OnHoverOut()", "OnHoverOut()", "OnDrop[0]"}));
}

TEST_F(UGUIDragTest, TargetsGetTheItemAndTheItemGetsTheArray) {
    drag->sendHoverEvent = true;
    item->AddComponent<Inbox>();
    item->AddComponent<BoxCollider2D>()->SetLayer(kTargetLayer); // its own collider is found, not messaged
    auto* slot = Slot("Slot", 100, 100);
    auto* deep = Slot("Deep", 100, 100, 150); // outside the depth band
    Press({100, 100});
    MoveTo({101, 100});
    Lift({101, 100});
    // Press and move are one hover step each, and the release is the drop. The item's array holds
    // 2 colliders, the slot's and its own, yet its log has no "OnHover(Item)" entry.
    EXPECT_EQ(Got(slot), (Log{"OnHover(Item)", "OnHover(Item)", "OnDrop(Item)"}));
    EXPECT_EQ(Got(item), (Log{"OnHover[2]", "OnHover[2]", "OnDrop[2]"}));
    EXPECT_TRUE(Got(deep).empty());
}

TEST_F(UGUIDragTest, CallbacksReplaceTheirMessages) {
    drag->sendHoverEvent = true;
    item->AddComponent<Inbox>();
    auto* slot = Slot("Slot", 100, 100);
    std::vector<std::size_t> hovers, drops;
    int outs = 0;
    drag->OnHoverColliderAction.Add([&](UGUIDrag&, const ColliderArray& hits) { hovers.push_back(hits.size()); });
    drag->OnDropColliderAction.Add([&](UGUIDrag&, const ColliderArray& hits) { drops.push_back(hits.size()); });
    drag->OnHoverColliderOutAction.Add([&](UGUIDrag&) { ++outs; });
    Press({100, 100});
    // Hover is tested at the item, not at the finger. The press and this move both still find the
    // slot, which gives the two entries of 1 in hovers.
    MoveTo({500, 500}); // the trigger point is still on the slot: the item follows in the frames after
    eng().RunFrames(80);
    // The 80 frames before this carried the item off the slot without any hover callback; it takes
    // another pointer move to run the check and report the one hover-out.
    MoveTo({501, 500});
    Lift({501, 500});
    EXPECT_EQ(hovers, (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(outs, 1);
    EXPECT_EQ(drops, (std::vector<std::size_t>{0}));
    EXPECT_TRUE(Got(slot).empty());
    EXPECT_TRUE(Got(item).empty());
}

TEST_F(UGUIDragTest, OnlyScaleFactorOnePointSevenStaysEnlarged) {
    for (float factor : {1.7f, 1.5f}) {
        SCOPED_TRACE(factor);
        drag->dragChangeScale = factor;
        Press({100, 100});
        eng().RunFrames(30);
        EXPECT_NEAR(item->transform().localScale().x, factor, 1e-4); // lifted
        Lift({100, 100});
        eng().RunFrames(30);
        EXPECT_NEAR(item->transform().localScale().x, factor == 1.7f ? 1.7f : 1.0f, 1e-4);
        // The 1.7 round leaves the item enlarged, so the scale is reset for the next round to
        // start from 1.
        item->transform().SetLocalScale({1, 1, 1});
    }
}

// Keep wins over releaseAutoBack: the item stays under the canvas, at the lifted depth of 5 and
// where it was let go, and it can be dragged again.
TEST_F(UGUIDragTest, KeepWithAutoBackLeavesTheItemLiftedWithoutTweenCallbacks) {
    drag->releaseAutoBack = true;
    drag->backEffect = DragBackEffect::Keep;
    drag->dragOffsetZ = 5;
    int tweenCallbacks = 0;
    drag->OnTweenStartAction.Add([&](UGUIDrag&) { ++tweenCallbacks; });
    drag->OnTweenOverAction.Add([&](UGUIDrag&) { ++tweenCallbacks; });
    DragTo({300, 300});
    eng().RunFrames(40);
    EXPECT_EQ(item->parent(), canvas);
    EXPECT_NEAR(item->transform().position().z, 5, 1e-4);
    EXPECT_NEAR(item->transform().position().x, 300, 1e-3);
    EXPECT_EQ(tweenCallbacks, 0);
    EXPECT_TRUE(drag->canDrag());
}

TEST_F(UGUIDragTest, BackPositionWithAnEffectLeavesTheSetting) {
    drag->backEffect = DragBackEffect::Keep;
    DragTo({300, 300});
    item->transform().SetLocalScale({2, 2, 2});
    // The argument applies to this call alone. It also restores the scale, from 2 to 1, and works
    // after the release because the cached start place is still there.
    drag->BackPosition(DragBackEffect::Immediately);
    EXPECT_EQ(drag->backEffect, DragBackEffect::Keep);
    EXPECT_EQ(item->transform().localPosition(), (Vector3{50, 100, 0}));
    EXPECT_EQ(item->transform().localScale(), (Vector3{1, 1, 1}));
    drag->BackPosition(); // Keep: nothing moves
    EXPECT_EQ(item->transform().localPosition(), (Vector3{50, 100, 0}));
}

// Runs the same drag once for each effect, with releaseAutoBack on. Effects that don't destroy the
// item must all bring it home, including None and the undefined value 42.
TEST_F(UGUIDragTest, ReturnEffects) {
    struct Case {
        DragBackEffect effect;
        bool destroysItem;
        bool tweened;
        int overs;
    };
    // The columns are effect, destroysItem, tweened and overs. Destroy ends without the over
    // callback, unlike the two tweened effects that also destroy the item.
    const Case cases[] = {
        {DragBackEffect::None, false, false, 0},         {DragBackEffect::Immediately, false, false, 0},
        {DragBackEffect::TweenPosition, false, true, 1}, {DragBackEffect::TweenScale, false, true, 1},
        {DragBackEffect::ScaleDestroy, true, true, 1},   {DragBackEffect::FadeOutDestroy, true, true, 1},
        {DragBackEffect::Destroy, true, false, 0},       {static_cast<DragBackEffect>(42), false, false, 0},
    };
    // The fixture's item lies at the same spot and would compete for the press at (100, 100). From
    // here on, item and drag must not be used.
    Object::Destroy(item);
    eng().RunFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.effect));
        // A fresh item for every case: some of them destroy it.
        auto* it = SceneObject::Create("Item", shelf);
        it->AddComponent<Image>();
        it->transform().SetPosition({100, 100, 0});
        it->SetSiblingIndex(0);
        Ref<UGUIDrag> d = it->AddComponent<UGUIDrag>();
        d->releaseAutoBack = true;
        d->backEffect = c.effect;
        int starts = 0, overs = 0;
        d->OnTweenStartAction.Add([&](UGUIDrag&) { ++starts; });
        d->OnTweenOverAction.Add([&](UGUIDrag&) { ++overs; });
        // Tests false once the object is destroyed, which a plain pointer could not show; the
        // check of destroysItem relies on it.
        Ref<SceneObject> handle = it;
        eng().RunFrame();
        Press({100, 100});
        MoveTo({300, 300});
        eng().RunFrames(30);
        Lift({300, 300});
        // The start callback fires for every effect in the table, even for those without a tween;
        // only the over callback tells them apart.
        EXPECT_EQ(starts, 1);
        // Checked one frame after the release, while the tween is still running: the component is
        // switched off so that the item can't be grabbed on its way.
        if (c.tweened) {
            EXPECT_FALSE(d->enabled());
            EXPECT_FALSE(d->canDrag());
        }
        if (c.effect == DragBackEffect::TweenPosition) {
            // Kept on top while it travels: its own canvas, above the root canvas.
            auto* top = it->GetComponent<Canvas>();
            ASSERT_TRUE(top);
            EXPECT_TRUE(top->overrideSorting());
            // One above the root canvas's order of 3.
            EXPECT_EQ(top->sortingOrder(), 4);
            EXPECT_EQ(it->parent(), shelf);
        }
        if (c.effect == DragBackEffect::FadeOutDestroy) {
            auto* group = it->GetComponent<CanvasGroup>();
            ASSERT_TRUE(group);
            // A fading item must let pointer events through to what lies beneath it.
            EXPECT_FALSE(group->blocksRaycasts());
        }
        eng().RunFrames(40);
        EXPECT_EQ(overs, c.overs);
        EXPECT_EQ(!handle, c.destroysItem);
        // The item and its drag component are gone, so the checks below would touch destroyed
        // objects.
        if (c.destroysItem)
            continue;
        EXPECT_EQ(it->parent(), shelf);
        EXPECT_NEAR(it->transform().localPosition().x, 50, 1e-3);
        EXPECT_NEAR(it->transform().localPosition().y, 100, 1e-3);
        EXPECT_NEAR(it->transform().localScale().x, 1, 1e-4);
        EXPECT_EQ(it->GetSiblingIndex(), 0);
        EXPECT_TRUE(d->enabled());
        EXPECT_TRUE(d->canDrag());
        EXPECT_FALSE(it->GetComponent<Canvas>()); // the keep-on-top canvas is gone again
        // Clears the spot and sibling index 0 for the next case's item.
        Object::Destroy(it);
        eng().RunFrame();
    }
}

// The check is asked once, at (150, 100), where the drag would begin. Its refusal holds for the
// rest of the gesture: the move to (160, 100) neither asks again nor counts as a step.
TEST_F(UGUIDragTest, VetoedStartBlocksDragSteps) {
    drag->dragOnPointerDown = false;
    std::vector<Vector2> asked;
    drag->DragValidCheckEvent = [&](PointerEventData* e) {
        asked.push_back(e->position);
        return false;
    };
    int steps = 0;
    drag->OnDragAction.Add([&](UGUIDrag&, PointerEventData*) { ++steps; });
    Press({100, 100});
    MoveTo({150, 100}); // past the threshold: begin drag, vetoed
    MoveTo({160, 100});
    EXPECT_EQ(asked, (std::vector<Vector2>{{150, 100}}));
    EXPECT_FALSE(drag->canDrag());
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(item->parent(), shelf);
}

// A move of 5 units is too short to start a drag, one of 15 is enough; until then the item is not
// lifted.
TEST_F(UGUIDragTest, WithoutDragOnPointerDownTheDragWaitsForTheThreshold) {
    drag->dragOnPointerDown = false;
    Press({100, 100});
    MoveTo({105, 100});
    EXPECT_FALSE(drag->isDragging());
    MoveTo({115, 100});
    EXPECT_TRUE(drag->isDragging());
    EXPECT_EQ(item->parent(), canvas);
}

// Focus loss has no pointer event to pass on, so the end callback gets null and handlers must
// allow for it. The pointer-up that follows must not end the drag a second time.
TEST_F(UGUIDragTest, LosingFocusReleasesWithAnEmptyEvent) {
    std::vector<bool> events;
    drag->OnEndDragAction.Add([&](UGUIDrag&, PointerEventData* e) { events.push_back(e != nullptr); });
    Press({100, 100});
    MoveTo({200, 100});
    EventSystem::Current().InjectFocus(false);
    eng().RunFrame();
    EXPECT_EQ(events, (std::vector<bool>{false}));
    EXPECT_FALSE(drag->isDragging());
    Lift({200, 100});
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(UGUIDragTest, TriggerQueries) {
    Slot("Centre", 100, 100);
    Slot("Right", 160, 100); // 60 to the right: reached by a circle of 40, not by the point
    Slot("Above", 100, 190);
    auto names = [this] {
        std::vector<std::string> n;
        for (auto* c : drag->GetRangeColliders())
            n.push_back(c->gameObject().name());
        return n;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(), (Names{"Centre"}));
    drag->triggerType = TriggerType::Circle;
    // The circle reaches x = 140, past Right's edge at 135, but only y = 140, short of Above's
    // edge at 165.
    drag->triggerRadius = 40;
    EXPECT_EQ(names(), (Names{"Centre", "Right"}));
    drag->triggerType = TriggerType::Range;
    // The values count from the centre to each side: 70 reaches up to y = 170, past Above's edge
    // at 165, while 10 reaches only x = 110. As full sizes, 70 would end at y = 135 and miss.
    drag->triggerRange = {10, 70}; // a tall box: reaches up, not right
    EXPECT_EQ(names(), (Names{"Centre", "Above"}));
    item->transform().SetLocalRotation(Quaternion::Euler(0, 0, 90)); // turned with the trigger point
    EXPECT_EQ(names(), (Names{"Centre", "Right"}));
    EXPECT_EQ(drag->FindInRangeComponents<Inbox>().size(), 2u);
    // A value outside the enum finds nothing, even with slots in reach.
    drag->triggerType = static_cast<TriggerType>(9);
    EXPECT_TRUE(names().empty());
    EXPECT_FALSE(drag->IsInRange(nullptr));

    // IsInRange answers whether the query finds anything, whichever collider it is given.
    drag->triggerType = TriggerType::Point;
    auto* far = Slot("Far", 900, 900);
    // True although Far is 800 units away on each axis, because the query finds Centre at the
    // item's place.
    EXPECT_TRUE(drag->IsInRange(far->GetComponent<Collider2D>()));
    item->transform().SetPosition({600, 600, 0});
    EXPECT_FALSE(drag->IsInRange(far->GetComponent<Collider2D>()));
}

// Taking away permission in mid-drag ends the drag at once, and later pointer moves no longer pull
// the item. The defaults restored at the end are the local place and scale from before the press.
TEST_F(UGUIDragTest, CanDragFalseStopsTheDragAndDefaultsComeBack) {
    Press({100, 100});
    drag->SetCanDrag(false);
    EXPECT_FALSE(drag->isDragging());
    MoveTo({300, 300});
    eng().RunFrames(10);
    EXPECT_NEAR(item->transform().position().x, 100, 1e-3);
    item->transform().SetLocalPosition({1, 2, 3});
    item->transform().SetLocalScale({3, 3, 3});
    drag->SetDefaultPosition();
    drag->SetDefaultScale();
    EXPECT_EQ(item->transform().localPosition(), (Vector3{50, 100, 0}));
    EXPECT_EQ(item->transform().localScale(), (Vector3{1, 1, 1}));
    EXPECT_EQ(drag->orginToTriggerOffset(), (Vector3{}));
}

} // namespace
