/*
 * Keeps the group's alpha within 0 to 1, for templates too, since Configure goes through SetAlpha.
 */
#include "engine/ui/CanvasGroup.h"

#include "engine/core/Template.h"

#include <algorithm>

namespace engine {

void CanvasGroup::SetAlpha(float alpha) {
    alpha_ = std::clamp(alpha, 0.0f, 1.0f);
}

void CanvasGroup::Configure(const TemplateSettings& s) {
    SetAlpha(static_cast<float>(s.GetNumber("alpha", alpha_)));
    blocksRaycasts_ = s.GetBool("blocksRaycasts", blocksRaycasts_);
}

} // namespace engine
