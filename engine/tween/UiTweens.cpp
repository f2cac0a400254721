/*
 * Fades a canvas group by tweening its alpha through SetAlpha, which clamps easing overshoot.
 */
#include "engine/tween/UiTweens.h"

#include "engine/ui/CanvasGroup.h"

namespace engine {

Tween DOFade(CanvasGroup& group, float end, float duration) {
    return Tweens::To<float>(
        &group, [&group] { return group.alpha(); }, [&group](float a) { group.SetAlpha(a); }, end, duration);
}

} // namespace engine
