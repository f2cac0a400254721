#pragma once
// Tweens of transform and rect transform values.
#include "engine/tween/Tween.h"

namespace engine {

class Transform;
class RectTransform;

Tween DOMove(Transform& t, Vector3 end, float duration);
Tween DOLocalMove(Transform& t, Vector3 end, float duration);
Tween DOScale(Transform& t, Vector3 end, float duration);
Tween DOScale(Transform& t, float end, float duration);
// To the rotation of these Euler angles in degrees, the short way round.
Tween DOLocalRotate(Transform& t, Vector3 endEuler, float duration);
Tween DOLocalRotateQuaternion(Transform& t, Quaternion end, float duration);
Tween DOAnchorPos(RectTransform& t, Vector2 end, float duration);

} // namespace engine
