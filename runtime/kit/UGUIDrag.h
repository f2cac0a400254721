#pragma once
// Makes a UI element draggable by touch: it follows the finger with a smoothing ramp, is lifted while
// dragged (scale, tilt, depth, a dragging parent), finds drop targets with 2D overlap queries around a
// trigger point, tells them by named messages or callbacks, and on release stays where it was dropped or
// goes back with one of the DragBackEffect effects.
//
//   auto* drag = item->AddComponent<resident::UGUIDrag>();      // the item carries an Image (hit tests)
//   drag->sendHoverEvent = true;
//   drag->rayCastMask = engine::LayerBit(8);                     // drop slots' colliders are on layer 8
//   drag->releaseAutoBack = true;
//   drag->backEffect = resident::DragBackEffect::TweenPosition;
//   drag->OnDropColliderAction.Add([](resident::UGUIDrag& d, const resident::ColliderArray& hits) { ... });
//
// Messages: "OnHover" and "OnDrop" go to each target's object with the dragged element's object
// (engine::SceneObject*) as argument, then to the item's own object with the whole ColliderArray;
// "OnHoverOut" goes to the item's own object without argument. Callbacks registered for a kind replace its
// messages. Pointer-event callbacks get a null event when the release comes from the app losing focus.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/NamedEvents.h"
#include "engine/core/SceneObject.h"
#include "engine/physics2d/Physics2D.h"
#include "engine/tween/Ease.h"
#include "engine/ui/PointerEvents.h"

#include <functional>
#include <string>
#include <vector>

namespace engine {
class Camera;
class Canvas;
class RectTransform;
class Transform;
} // namespace engine

namespace resident {

enum class DragBackEffect {
    None = 0,
    Immediately = 1,
    TweenPosition = 2,
    TweenScale = 3,
    ScaleDestroy = 4,
    FadeOutDestroy = 5,
    Destroy = 6,
    Keep = 7
};

enum class TriggerType { Point = 0, Circle = 1, Range = 2 };

using ColliderArray = std::vector<engine::Collider2D*>;

class UGUIDrag final : public engine::Behaviour,
                       public engine::NamedEventSource,
                       public engine::IPointerDownHandler,
                       public engine::IBeginDragHandler,
                       public engine::IDragHandler,
                       public engine::IEndDragHandler,
                       public engine::IPointerUpHandler {
public:
    using DragValidCheck = std::function<bool(engine::PointerEventData*)>;
    using PointerCallback = engine::HandlerList<UGUIDrag&, engine::PointerEventData*>;
    using DragCallback = engine::HandlerList<UGUIDrag&>;
    using CollidersCallback = engine::HandlerList<UGUIDrag&, const ColliderArray&>;

    UGUIDrag();

    // ---- Settings ----
    engine::Ref<engine::RectTransform> dragTarget; // the element that moves; the own element unless set
    engine::Ref<engine::Camera> rayCastCamera;     // screen to world; the main camera unless set
    engine::LayerMask rayCastMask = 0;             // layers the drop-target queries search
    float raycastDepth = 100;                      // the queries cover depths -raycastDepth..raycastDepth
    bool isDragOriginPoint = false;                // true: the origin snaps to the finger
    engine::Vector2 dragOffset;                    // extra goal offset, hundredths of a world unit
    float dragOffsetZ = 0;                         // added to the world depth while dragged
    float dragChangeScale = 1;                     // scale factor while dragged; 0: no scale tweens
    float dragChangeRotate = 0;                    // degrees about the view axis while dragged; 0: none
    engine::Ref<engine::Transform> dragingParentNode;
    std::string dragingParent = "Canvas";      // object name, when dragingParentNode is not set
    bool dragOnPointerDown = true;             // start at once rather than after the drag threshold
    engine::Ref<engine::Transform> triggerPos; // centre of the queries; dragTarget unless set
    TriggerType triggerType = TriggerType::Point;
    float triggerRadius = 1;
    engine::Vector2 triggerRange{1, 1}; // half-extents of the Range box
    bool sendHoverEvent = false;
    std::string onHoverMethodName = "OnHover";
    std::string onHoverOutMethodName = "OnHoverOut";
    std::string onDropMethodName = "OnDrop";
    bool releaseAutoBack = false;
    DragBackEffect backEffect = DragBackEffect::None;
    float backDuring = 0.5f;
    engine::Ease tweenEase = engine::Ease::Linear;
    bool backKeepTop = true;
    bool endDragBeforeBack = false;

    // ---- Callbacks ----
    PointerCallback OnPrevBeginDragAction, OnBeginDragAction, OnDragAction, OnPrevEndDragAction, OnEndDragAction;
    DragCallback OnDragTargetMoveAction, OnTweenStartAction, OnTweenOverAction, OnHoverColliderOutAction;
    CollidersCallback OnHoverColliderAction, OnDropColliderAction;
    // A single predicate: an answer combined from several handlers would be only the last one's.
    DragValidCheck DragValidCheckEvent;

    // ---- Properties ----
    engine::Transform* prevParent() const { return m_parent.Get(); }
    bool isDragging() const { return m_isDragging && m_isDown; }
    bool canDrag() const { return m_canDrag; }
    void SetCanDrag(bool value);
    engine::Vector3 dragTargetWorldPos() const { return m_worldPos; }
    void SetDragTargetWorldPos(engine::Vector3 value) { m_worldPos = value; }
    engine::Vector3 orginToTriggerOffset() const;

    // ---- Operations ----
    void SetDefaultPosition();
    void SetDefaultRotation();
    void SetDefaultScale();
    void SetDefaultIndex();
    ColliderArray GetRangeColliders() const;
    template <class T> std::vector<T*> FindInRangeComponents() const {
        std::vector<T*> found;
        for (engine::Collider2D* collider : GetRangeColliders())
            if (T* t = collider->gameObject().GetComponent<T>())
                found.push_back(t);
        return found;
    }
    // Whether the trigger query finds anything at all; the collider only fills the one-slot result buffer.
    bool IsInRange(engine::Collider2D* collider) const;
    void BackPosition() { BackPosition(backEffect); }
    void BackPosition(DragBackEffect effect);

    // ---- Pointer handlers ----
    void OnPointerDown(engine::PointerEventData& eventData) override;
    void OnBeginDrag(engine::PointerEventData& eventData) override { BeginDrag(&eventData); }
    void OnDrag(engine::PointerEventData& eventData) override { DragStep(&eventData); }
    void OnEndDrag(engine::PointerEventData& eventData) override { Release(&eventData); }
    void OnPointerUp(engine::PointerEventData& eventData) override { Release(&eventData); }

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void BeginDrag(engine::PointerEventData* eventData);
    void DragStep(engine::PointerEventData* eventData);
    void Release(engine::PointerEventData* eventData);
    void OnFocusChanged(bool hasFocus);

    void SetHitTestable(bool value);
    bool PointerWorldPoint(const engine::PointerEventData& eventData, engine::Vector3& point) const;
    void ApplyGoalRule(engine::Vector3 pointerWorld);
    void ReparentForDrag(bool onlyWhenDifferent);
    void RestoreParent();
    void AddWorldDepth(float dz);
    engine::OverlapFilter Filter() const;
    engine::SceneObject* Item() const;
    // Hover or drop notification for the colliders found.
    void Notify(const ColliderArray& hits, const std::string& method, CollidersCallback& callback);
    engine::Canvas* KeepTop();
    void DropOwnCanvas(engine::Canvas* canvas);
    void Finish(engine::Canvas* keptTop);

    engine::Vector3 m_cachePosition, m_cacheScale{1, 1, 1};
    // Rotations are kept as rotations: setting and tweening work on them, and angles read back from a
    // rotation could differ from those set.
    engine::Quaternion m_cacheRotation;
    int m_cacheIndex = 0;
    engine::Vector3 m_defaultPosition, m_defaultScale{1, 1, 1};
    engine::Quaternion m_defaultRotation;
    int m_defaultIndex = 0;
    float m_dragMoveDamp = 0.3f;
    engine::Vector3 m_worldPos;
    engine::Vector3 m_touchDownTargetOffset;
    engine::Ref<engine::Transform> m_parent;
    bool m_isDown = false, m_isDragging = false, m_canDrag = true;
    engine::Subscription m_focus;
};

} // namespace resident
