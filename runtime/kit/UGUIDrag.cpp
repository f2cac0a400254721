/*
 * Drags a UI element after the pointer and settles it on release. BeginDrag caches the local pose,
 * parent and sibling index, lifts the item and sets a goal position; DragStep only moves that goal
 * and reports hovering, while Update eases the item towards it. Release reports the drop, then
 * either leaves the item in place or has BackPosition return or destroy it from the cached values.
 * The flags m_isDown, m_isDragging and m_canDrag gate these steps, so a step that arrives out of
 * turn returns without effect.
 */
#include "runtime/kit/UGUIDrag.h"

#include "engine/core/Transform.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/UiTweens.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/RectTransform.h"

#include <algorithm>
#include <any>
#include <array>
#include <cmath>
#include <utility>

namespace resident {
namespace {

constexpr float kDragStartDamp = 0.3f;
// Added once per Update, so the follow factor climbs from 0.3 to 1 in about 70 updates.
constexpr float kDampStep = 0.01f;
constexpr float kLiftSeconds = 0.4f;
constexpr float kDropSeconds = 0.25f;
constexpr float kDragOffsetUnit = 0.01f; // dragOffset is in hundredths of a world unit
constexpr float kGoalReached = 0.001f;
// The one scale factor whose item stays enlarged after the drop.
constexpr float kKeepEnlargedScale = 1.7f;

// Degrees about the view axis of a rotation made as z, then x, then y.
float ViewAxisDegrees(engine::Quaternion q) {
    constexpr float kDegrees = 180.0f / 3.14159265358979f;
    // The two arguments are the sine and cosine of the z angle, both scaled by the cosine of the x
    // angle, which atan2 cancels. A pure quarter turn has w = z = 0.7071, giving atan2(1, 0),
    // which is 90 degrees.
    return std::atan2(2 * (q.x * q.y + q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z)) * kDegrees;
}

template <class List, class... Args> void Fire(List& list, Args&&... args) {
    if (list.Count() > 0)
        list.Raise(std::forward<Args>(args)...);
}

} // namespace

UGUIDrag::UGUIDrag() {
    Expose("OnPrevBeginDragAction", OnPrevBeginDragAction);
    Expose("OnBeginDragAction", OnBeginDragAction);
    Expose("OnDragAction", OnDragAction);
    Expose("OnDragTargetMoveAction", OnDragTargetMoveAction);
    Expose("OnPrevEndDragAction", OnPrevEndDragAction);
    Expose("OnEndDragAction", OnEndDragAction);
    Expose("OnTweenStartAction", OnTweenStartAction);
    Expose("OnTweenOverAction", OnTweenOverAction);
    Expose("OnHoverColliderAction", OnHoverColliderAction);
    Expose("OnDropColliderAction", OnDropColliderAction);
    Expose("OnHoverColliderOutAction", OnHoverColliderOutAction);
}

void UGUIDrag::Awake() {
    m_focus =
        engine::EventSystem::Current().focusChanged.Subscribe([this](bool hasFocus) { OnFocusChanged(hasFocus); });
}

// The order matters: triggerPos falls back to dragTarget, which must be settled first. The default
// pose is taken once here and serves the SetDefault methods, whereas the cached pose is taken anew
// at each drag.
void UGUIDrag::Start() {
    if (!dragTarget)
        dragTarget = dynamic_cast<engine::RectTransform*>(&transform());
    if (dragTarget) {
        m_defaultPosition = dragTarget->localPosition();
        m_defaultRotation = dragTarget->localRotation();
        m_defaultScale = dragTarget->localScale();
        m_defaultIndex = dragTarget->gameObject().GetSiblingIndex();
    }
    if (!triggerPos)
        triggerPos = dragTarget.Get();
    if (!rayCastCamera)
        rayCastCamera = engine::Camera::main();
}

void UGUIDrag::OnEnable() {
    m_isDown = m_isDragging = false;
}

// A press does not survive disabling: after the component is enabled again, DragStep and Release
// do nothing until a new BeginDrag.
void UGUIDrag::OnDisable() {
    m_isDown = m_isDragging = false;
}

// Turning dragging off in mid-drag makes Update, DragStep and Release return at their guards, so
// that drag raises no end or drop callbacks.
void UGUIDrag::SetCanDrag(bool value) {
    m_canDrag = value;
    if (!value)
        m_isDown = m_isDragging = false;
}

engine::Vector3 UGUIDrag::orginToTriggerOffset() const {
    if (!dragTarget || !triggerPos)
        return {};
    return dragTarget->position() - triggerPos->position();
}

void UGUIDrag::SetDefaultPosition() {
    if (dragTarget)
        dragTarget->SetLocalPosition(m_defaultPosition);
}

void UGUIDrag::SetDefaultRotation() {
    if (dragTarget)
        dragTarget->SetLocalRotation(m_defaultRotation);
}

void UGUIDrag::SetDefaultScale() {
    if (dragTarget)
        dragTarget->SetLocalScale(m_defaultScale);
}

void UGUIDrag::SetDefaultIndex() {
    if (dragTarget)
        dragTarget->gameObject().SetSiblingIndex(m_defaultIndex);
}

engine::OverlapFilter UGUIDrag::Filter() const {
    return {rayCastMask, -raycastDepth, raycastDepth};
}

engine::SceneObject* UGUIDrag::Item() const {
    return dragTarget ? &dragTarget->gameObject() : nullptr;
}

ColliderArray UGUIDrag::GetRangeColliders() const {
    if (!triggerPos)
        return {};
    const engine::Vector3 at = triggerPos->position();
    const engine::Vector2 centre{at.x, at.y};
    switch (triggerType) {
    case TriggerType::Point:
        return engine::Physics2D::OverlapPoint(centre, Filter());
    case TriggerType::Circle:
        return engine::Physics2D::OverlapCircle(centre, triggerRadius, Filter());
    case TriggerType::Range:
        // triggerRange holds half-extents and the query takes the full size: {1, 1} searches a box
        // 2 by 2 units, turned with the trigger.
        return engine::Physics2D::OverlapBox(centre, triggerRange * 2, ViewAxisDegrees(triggerPos->rotation()),
                                             Filter());
    }
    return {};
}

bool UGUIDrag::IsInRange(engine::Collider2D* collider) const {
    if (!triggerPos)
        return false;
    const engine::Vector3 at = triggerPos->position();
    const engine::Vector2 centre{at.x, at.y};
    std::array<engine::Collider2D*, 1> buffer{collider};
    switch (triggerType) {
    case TriggerType::Point:
        return engine::Physics2D::OverlapPoint(centre, buffer, Filter()) > 0;
    case TriggerType::Circle:
        return engine::Physics2D::OverlapCircle(centre, triggerRadius, buffer, Filter()) > 0;
    case TriggerType::Range:
        return engine::Physics2D::OverlapBox(centre, triggerRange * 2, ViewAxisDegrees(triggerPos->rotation()), buffer,
                                             Filter()) > 0;
    }
    return false;
}

// Off while the item is dragged, so that pointer hit tests reach what lies beneath it; Release
// turns it on again. It acts on this component's own object, which need not be dragTarget.
void UGUIDrag::SetHitTestable(bool value) {
    if (auto* graphic = gameObject().GetComponent<engine::Graphic>())
        graphic->SetRaycastTarget(value);
}

// Leaves the point untouched when there is no hit. BeginDrag relies on this by filling in a
// fallback first, while DragStep checks the result. The caller must have made sure that dragTarget
// is set.
bool UGUIDrag::PointerWorldPoint(const engine::PointerEventData& eventData, engine::Vector3& point) const {
    auto hit = engine::ScreenPointToWorldPointInPlane(*dragTarget, eventData.position, rayCastCamera.Get());
    if (hit)
        point = *hit;
    return hit.has_value();
}

// With the pointer at (2, 3), a touch offset of (0.5, 0) and a dragOffset of (10, 0), the goal is
// (2.6, 3). With isDragOriginPoint the touch offset is left out and the goal is (2.1, 3).
void UGUIDrag::ApplyGoalRule(engine::Vector3 pointerWorld) {
    m_worldPos = isDragOriginPoint ? pointerWorld : pointerWorld + m_touchDownTargetOffset;
    m_worldPos.x += dragOffset.x * kDragOffsetUnit;
    m_worldPos.y += dragOffset.y * kDragOffsetUnit;
}

// A set node takes precedence over the name. DragStep passes true, so a parent changed in mid-drag
// is corrected without setting it again on each step; in the name case, any parent bearing that
// name is accepted. If no object has the name, the item stays where it is.
void UGUIDrag::ReparentForDrag(bool onlyWhenDifferent) {
    engine::Transform& t = *dragTarget;
    if (dragingParentNode) {
        if (!onlyWhenDifferent || t.parent() != dragingParentNode.Get())
            t.SetParent(dragingParentNode.Get(), true);
        return;
    }
    if (dragingParent.empty())
        return;
    if (onlyWhenDifferent && t.parent() && t.parent()->gameObject().name() == dragingParent)
        return;
    if (auto* parent = engine::SceneObject::Find(dragingParent))
        t.SetParent(&parent->transform(), true);
}

void UGUIDrag::RestoreParent() {
    if (m_parent)
        dragTarget->SetParent(m_parent.Get(), true);
}

void UGUIDrag::AddWorldDepth(float dz) {
    engine::Vector3 p = dragTarget->position();
    p.z += dz;
    dragTarget->SetPosition(p);
}

// DragStep moves the goal only for an event marked as dragging, hence the flag set before it. The
// validity predicate is asked here and again in BeginDrag, so it must bear two calls for one
// press. A later OnBeginDrag for the same press returns because m_isDown is already set.
void UGUIDrag::OnPointerDown(engine::PointerEventData& eventData) {
    if (!dragOnPointerDown || (DragValidCheckEvent && !DragValidCheckEvent(&eventData)))
        return;
    BeginDrag(&eventData);
    eventData.dragging = true;
    DragStep(&eventData);
}

void UGUIDrag::BeginDrag(engine::PointerEventData* eventData) {
    if (!isActiveAndEnabled() || m_isDown || !dragTarget)
        return;
    if (DragValidCheckEvent && !DragValidCheckEvent(eventData)) {
        m_canDrag = false;
        return;
    }
    Fire(OnPrevBeginDragAction, *this, eventData);

    engine::RectTransform& t = *dragTarget;
    m_dragMoveDamp = kDragStartDamp;
    m_isDown = m_canDrag = true;
    // A drop tween from the previous release may still be running and would go on writing scale
    // and rotation against the lift.
    engine::Tweens::Kill(&t);
    m_isDragging = true;
    SetHitTestable(false);

    // Taken before the lift, the depth change and the new parent, so these values are local to the
    // original parent. They are valid again only after RestoreParent.
    m_cachePosition = t.localPosition();
    m_cacheScale = t.localScale();
    m_cacheRotation = t.localRotation();
    m_cacheIndex = t.gameObject().GetSiblingIndex();

    if (dragChangeScale != 0)
        engine::DOScale(t, m_cacheScale * dragChangeScale, kLiftSeconds);
    if (dragChangeRotate != 0)
        engine::DOLocalRotateQuaternion(t, m_cacheRotation * engine::Quaternion::Euler(0, 0, dragChangeRotate),
                                        kLiftSeconds);
    AddWorldDepth(dragOffsetZ);

    // Without an event or a hit, the touch counts as being at the item itself and the offset is
    // zero. Setting the goal at once keeps Update from easing towards the goal of an earlier drag;
    // apart from dragOffset, it equals the item's present position, or the touch point with
    // isDragOriginPoint.
    engine::Vector3 touch = t.position();
    if (eventData)
        PointerWorldPoint(*eventData, touch);
    m_touchDownTargetOffset = t.position() - touch;
    ApplyGoalRule(touch);

    // Must be read before the item is reparented, or RestoreParent would put it back under the
    // dragging parent.
    m_parent = t.parent();
    ReparentForDrag(false);
    Fire(OnBeginDragAction, *this, eventData);
}

void UGUIDrag::DragStep(engine::PointerEventData* eventData) {
    if (!isActiveAndEnabled() || !m_canDrag || !m_isDown || !dragTarget)
        return;
    ReparentForDrag(true);
    if (eventData && eventData->dragging) {
        m_isDragging = true;
        engine::Vector3 touch;
        // When the pointer misses the plane, the last goal stands.
        if (PointerWorldPoint(*eventData, touch))
            ApplyGoalRule(touch);
        if (sendHoverEvent) {
            // Runs on each dragging step, not only when the hits change, so hover and hover-out
            // receivers are told repeatedly and must tolerate that.
            const ColliderArray hits = GetRangeColliders();
            if (!hits.empty())
                Notify(hits, onHoverMethodName, OnHoverColliderAction);
            else if (OnHoverColliderOutAction.Count() > 0)
                OnHoverColliderOutAction.Raise(*this);
            else
                gameObject().SendMessage(onHoverOutMethodName);
        }
    }
    Fire(OnDragAction, *this, eventData);
}

// The std::any holds an exact type, and receivers must cast to just that: engine::SceneObject* for
// the targets, ColliderArray for the item's own object. The own object is skipped in the loop so
// it does not also get the first form. An object with two colliders among the hits is told twice,
// and with no hits the own object still gets an empty array.
void UGUIDrag::Notify(const ColliderArray& hits, const std::string& method, CollidersCallback& callback) {
    if (callback.Count() > 0) {
        callback.Raise(*this, hits);
        return;
    }
    const std::any item = Item();
    for (engine::Collider2D* collider : hits)
        if (&collider->gameObject() != &gameObject())
            collider->gameObject().SendMessage(method, item);
    gameObject().SendMessage(method, std::any(hits));
}

void UGUIDrag::Update() {
    if (!m_canDrag || !m_isDragging || !dragTarget)
        return;
    // The factor grows before it is used, so the first update covers 0.31 of the way: 3.1 of 10
    // units, then 0.32 of the remaining 6.9. The last addition can pass 1, which the clamp below
    // keeps from overshooting the goal.
    if (m_dragMoveDamp < 1)
        m_dragMoveDamp += kDampStep;
    const float k = std::clamp(m_dragMoveDamp, 0.0f, 1.0f);
    const engine::Vector3 from = dragTarget->position();
    const engine::Vector3 to = from + (m_worldPos - from) * k;
    dragTarget->SetPosition(to);
    // Depth is left out of the distance, and the move callback falls silent once the item is
    // within 0.001 of the goal.
    if (std::hypot(to.x - m_worldPos.x, to.y - m_worldPos.y) > kGoalReached)
        Fire(OnDragTargetMoveAction, *this);
}

// Both OnEndDrag and OnPointerUp lead here for one release. The first call clears m_isDown, so the
// second returns and nothing is reported twice.
void UGUIDrag::Release(engine::PointerEventData* eventData) {
    if (!isActiveAndEnabled() || !m_canDrag || !m_isDown || !dragTarget)
        return;
    m_isDown = m_isDragging = false;
    Fire(OnPrevEndDragAction, *this, eventData);

    engine::RectTransform& t = *dragTarget;
    engine::Tweens::Kill(&t);
    // The comparison is exact. From a cached scale of 1, a factor of 1.5 returns to 1 while 1.7
    // ends at 1.7, even when the lift tween was cut short.
    if (dragChangeScale != 0)
        engine::DOScale(t, dragChangeScale == kKeepEnlargedScale ? m_cacheScale * kKeepEnlargedScale : m_cacheScale,
                        kDropSeconds);
    if (dragChangeRotate != 0)
        engine::DOLocalRotateQuaternion(t, m_cacheRotation, kDropSeconds);
    // Must come before BackPosition, which can move the item at once and take the trigger point
    // away from the drop place.
    if (sendHoverEvent)
        Notify(GetRangeColliders(), onDropMethodName, OnDropColliderAction);

    if (endDragBeforeBack)
        Fire(OnEndDragAction, *this, eventData);
    if (releaseAutoBack) {
        BackPosition();
    } else {
        AddWorldDepth(-dragOffsetZ);
        RestoreParent();
        // The sibling index counts within a parent, so it is set after the original parent is
        // back.
        t.gameObject().SetSiblingIndex(m_cacheIndex);
        m_canDrag = true;
    }
    if (!endDragBeforeBack)
        Fire(OnEndDragAction, *this, eventData);
    SetHitTestable(true);
}

void UGUIDrag::OnFocusChanged(bool hasFocus) {
    if (!hasFocus && m_canDrag && m_isDragging)
        Release(nullptr);
}

// Lets the returning item draw above its surroundings: its canvas sorts one above the root, 6 when
// the root has 5. Called after RestoreParent, so the root is the one the item returns to. Yields
// null when backKeepTop is off, which Finish accepts.
engine::Canvas* UGUIDrag::KeepTop() {
    if (!backKeepTop)
        return nullptr;
    engine::SceneObject& item = *Item();
    auto* canvas = item.GetComponent<engine::Canvas>();
    if (!canvas)
        canvas = item.AddComponent<engine::Canvas>();
    canvas->SetOverrideSorting(true);
    engine::Canvas* root = canvas->rootCanvas();
    canvas->SetSortingLayerName(root->sortingLayerName());
    canvas->SetSortingOrder(root->sortingOrder() + 1);
    return canvas;
}

void UGUIDrag::DropOwnCanvas(engine::Canvas* canvas) {
    // A canvas of the item's own that hit tests could not reach through would hide it from the pointer.
    if (canvas && !canvas->gameObject().GetComponent<engine::GraphicRaycaster>())
        engine::Object::Destroy(canvas);
}

// Undoes the lock that BackPosition set for the tween. The callback comes last, so its handlers
// find the item in its place and draggable again.
void UGUIDrag::Finish(engine::Canvas* keptTop) {
    DropOwnCanvas(keptTop);
    SetEnabled(true);
    m_canDrag = true;
    if (dragTarget)
        dragTarget->gameObject().SetSiblingIndex(m_cacheIndex);
    Fire(OnTweenOverAction, *this);
}

// Uses the pose cached by BeginDrag, so it expects an earlier drag. Keep returns before any
// callback. The start callback is raised for every other effect, but the over callback only for
// the four that tween.
void UGUIDrag::BackPosition(DragBackEffect effect) {
    if (effect == DragBackEffect::Keep || !dragTarget)
        return;
    Fire(OnTweenStartAction, *this);

    engine::RectTransform& t = *dragTarget;
    const engine::Ref<UGUIDrag> self(this); // the tweens belong to the item, which may outlive this component
    auto finish = [self](engine::Ref<engine::Canvas> keptTop) {
        return [self, keptTop] {
            if (self)
                self->Finish(keptTop.Get());
        };
    };
    // The item is destroyed even if this component is gone by then; only the callback depends on
    // it.
    auto destroyItem = [self, item = engine::Ref<engine::SceneObject>(Item())] {
        engine::Object::Destroy(item.Get());
        if (self)
            Fire(self->OnTweenOverAction, *self);
    };
    switch (effect) {
    case DragBackEffect::TweenPosition: {
        // While disabled, the component neither pulls the item to the old goal in Update nor
        // accepts a new BeginDrag. Finish enables it again.
        SetEnabled(false);
        m_canDrag = false;
        RestoreParent();
        engine::DOLocalRotateQuaternion(t, m_cacheRotation, backDuring).SetEase(tweenEase);
        engine::DOScale(t, m_cacheScale, backDuring).SetEase(tweenEase);
        engine::Canvas* top = KeepTop();
        // All three tweens share one duration and ease, so completing the move stands for all of
        // them.
        engine::DOLocalMove(t, m_cachePosition, backDuring).SetEase(tweenEase).OnComplete(finish(top));
        break;
    }
    case DragBackEffect::TweenScale: {
        SetEnabled(false);
        m_canDrag = false;
        RestoreParent();
        // Nothing travels here: the item is placed at home with zero scale and grows back to its
        // cached size.
        t.SetLocalPosition(m_cachePosition);
        t.SetLocalScale({0, 0, 0});
        t.SetLocalRotation(m_cacheRotation);
        engine::Canvas* top = KeepTop();
        engine::DOScale(t, m_cacheScale, backDuring).SetEase(tweenEase).OnComplete(finish(top));
        break;
    }
    case DragBackEffect::ScaleDestroy:
        SetEnabled(false);
        m_canDrag = false;
        engine::DOScale(t, 0.0f, backDuring).SetEase(tweenEase).OnComplete(destroyItem);
        break;
    case DragBackEffect::FadeOutDestroy: {
        SetEnabled(false);
        m_canDrag = false;
        // The group fades the item together with its children, and the fading item no longer
        // catches the pointer.
        auto* group = Item()->AddComponent<engine::CanvasGroup>();
        group->SetBlocksRaycasts(false);
        engine::DOFade(*group, 0, backDuring).SetEase(tweenEase).OnComplete(destroyItem);
        break;
    }
    case DragBackEffect::Destroy:
        engine::Object::Destroy(Item());
        break;
    // None and Immediately both land here and snap the item home without a tween. As the component
    // stays enabled, the drag flags must be cleared, or a call in mid-drag would let Update pull
    // the item away again.
    default:
        RestoreParent();
        t.SetLocalPosition(m_cachePosition);
        t.SetLocalScale(m_cacheScale);
        t.SetLocalRotation(m_cacheRotation);
        t.gameObject().SetSiblingIndex(m_cacheIndex);
        m_canDrag = true;
        m_isDown = m_isDragging = false;
        DropOwnCanvas(Item()->GetComponent<engine::Canvas>());
        break;
    }
}

} // namespace resident
