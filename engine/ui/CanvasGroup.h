#pragma once
// Alpha and hit-testing for a whole UI subtree: the group's alpha multiplies its elements' (fades), and a
// group that does not block hit tests lets pointer events pass through every element below it.
#include "engine/core/Component.h"

namespace engine {

class TemplateSettings;

class CanvasGroup final : public Behaviour {
public:
    float alpha() const { return alpha_; }
    void SetAlpha(float alpha); // clamped to 0..1
    bool blocksRaycasts() const { return blocksRaycasts_; }
    void SetBlocksRaycasts(bool value) { blocksRaycasts_ = value; }

    // Template settings: "alpha", "blocksRaycasts".
    void Configure(const TemplateSettings& settings);

private:
    float alpha_ = 1;
    bool blocksRaycasts_ = true;
};

} // namespace engine
