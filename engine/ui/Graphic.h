#pragma once
// The base of drawn UI elements (Image, RawImage, Text, and graphics supplying their own mesh): a colour, and whether
// the element is a target of pointer hit tests.
#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace engine {

class TemplateSettings;

class Graphic : public Behaviour {
public:
    Color color() const { return color_; }
    void SetColor(Color color) { color_ = color; }
    bool raycastTarget() const { return raycastTarget_; }
    void SetRaycastTarget(bool value) { raycastTarget_ = value; }

    // Whether pointer hit tests find this element: active and enabled, a raycast target, and below no enabled
    // CanvasGroup that lets hit tests through.
    bool ReceivesHitTests() const;

    // Template settings: "color" ([r, g, b, a] in 0..1), "raycastTarget".
    void Configure(const TemplateSettings& settings);

    // Called by the draw pass just before it reads the element's geometry (its canvas renderer's mesh, for
    // elements that supply one).
    virtual void OnRebuild() {}

protected:
    void Awake() override;

private:
    Color color_{};
    bool raycastTarget_ = true;
};

} // namespace engine
