#pragma once
// The immediate-mode interface pass. Behaviours draw into it from OnGUI; this headless engine records what
// was drawn, in screen units, so the player can show it and tests can read it.
#include "engine/core/Math.h"

#include <string>
#include <vector>

namespace engine {

struct GuiLabel {
    Rect rect; // screen units, after the drawing transform
    std::string text;
    int fontSize = 0;
};

class Gui {
public:
    // The drawing transform: a scale only (no translation or rotation).
    void SetScale(Vector3 scale) { scale_ = scale; }
    Vector3 Scale() const { return scale_; }

    void Label(Rect designRect, std::string text, int fontSize);

    const std::vector<GuiLabel>& Labels() const { return labels_; }
    // Called by the engine at the start of each pass.
    void BeginPass() {
        labels_.clear();
        scale_ = {1, 1, 1};
    }

private:
    Vector3 scale_{1, 1, 1};
    std::vector<GuiLabel> labels_;
};

inline void Gui::Label(Rect r, std::string text, int fontSize) {
    labels_.push_back(
        {{r.x * scale_.x, r.y * scale_.y, r.width * scale_.x, r.height * scale_.y}, std::move(text), fontSize});
}

} // namespace engine
