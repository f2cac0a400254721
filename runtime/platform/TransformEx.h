#pragma once
// Setters of one component of a position, scale, anchored position or size delta; the other components stay.
//
//   resident::TransformEx::SetLocalPosY(button->transform(), 40);
//   resident::TransformEx::SetWidth(*panel->GetComponent<engine::RectTransform>(), 300);
#include "engine/core/Transform.h"
#include "engine/ui/RectTransform.h"

namespace resident {

class TransformEx {
public:
    static void SetAnchoredPosX(engine::RectTransform& t, float newX);
    static void SetAnchoredPosY(engine::RectTransform& t, float newY);
    // Size delta: the width or height only when the anchors coincide on that axis; with stretched anchors, the
    // amount by which the element exceeds its anchor rectangle.
    static void SetWidth(engine::RectTransform& t, float newX);
    static void SetHeight(engine::RectTransform& t, float newY);

    // World position.
    static void SetPosX(engine::Transform& t, float newX);
    static void SetPosY(engine::Transform& t, float newY);
    static void SetPosZ(engine::Transform& t, float newZ);

    static void SetLocalPosX(engine::Transform& t, float newX);
    static void SetLocalPosY(engine::Transform& t, float newY);
    static void SetLocalPosZ(engine::Transform& t, float newZ);

    static void SetLocalScaleX(engine::Transform& t, float newX);
    static void SetLocalScaleY(engine::Transform& t, float newY);
    static void SetLocalScaleZ(engine::Transform& t, float newZ);
};

} // namespace resident
