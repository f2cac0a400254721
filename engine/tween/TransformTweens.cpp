/*
 * Each tween here is a getter and setter pair over one transform value, handed to Tweens::To. The
 * start value is read when the tween starts playing, not when these functions are called. The
 * lambdas hold the transform by reference; that works because the stepping code checks the target
 * before it runs them.
 */
#include "engine/tween/TransformTweens.h"

#include "engine/core/Transform.h"
#include "engine/ui/RectTransform.h"

namespace engine {

Tween DOMove(Transform& t, Vector3 end, float duration) {
    return Tweens::To<Vector3>(
        &t, [&t] { return t.position(); }, [&t](Vector3 v) { t.SetPosition(v); }, end, duration);
}

Tween DOLocalMove(Transform& t, Vector3 end, float duration) {
    return Tweens::To<Vector3>(
        &t, [&t] { return t.localPosition(); }, [&t](Vector3 v) { t.SetLocalPosition(v); }, end, duration);
}

Tween DOScale(Transform& t, Vector3 end, float duration) {
    return Tweens::To<Vector3>(
        &t, [&t] { return t.localScale(); }, [&t](Vector3 v) { t.SetLocalScale(v); }, end, duration);
}

Tween DOScale(Transform& t, float end, float duration) {
    return DOScale(t, Vector3{end, end, end}, duration);
}

Tween DOLocalRotate(Transform& t, Vector3 endEuler, float duration) {
    // Going through a quaternion loses whole turns: from no rotation, 270 degrees about one axis
    // plays as 90 degrees the other way.
    return DOLocalRotateQuaternion(t, Quaternion::Euler(endEuler.x, endEuler.y, endEuler.z), duration);
}

Tween DOLocalRotateQuaternion(Transform& t, Quaternion end, float duration) {
    return Tweens::To<Quaternion>(
        &t, [&t] { return t.localRotation(); }, [&t](Quaternion q) { t.SetLocalRotation(q); }, end, duration);
}

Tween DOAnchorPos(RectTransform& t, Vector2 end, float duration) {
    return Tweens::To<Vector2>(
        &t, [&t] { return t.anchoredPosition(); }, [&t](Vector2 v) { t.SetAnchoredPosition(v); }, end, duration);
}

} // namespace engine
