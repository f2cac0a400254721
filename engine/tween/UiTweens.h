#pragma once
// Tweens of UI values.
#include "engine/tween/Tween.h"

namespace engine {

class CanvasGroup;

Tween DOFade(CanvasGroup& group, float end, float duration);

} // namespace engine
