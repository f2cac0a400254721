#pragma once
// The transform of UI elements: a rectangle placed by anchors in its parent's rectangle, an offset of its
// pivot from the anchor point (anchored position) and the amount it exceeds the anchor rectangle (size
// delta).
#include "engine/core/Transform.h"

namespace engine {

class RectTransform : public Transform {
public:
    Vector2 anchoredPosition() const { return anchoredPosition_; }
    Vector2 sizeDelta() const { return sizeDelta_; }
    Vector2 anchorMin() const { return anchorMin_; }
    Vector2 anchorMax() const { return anchorMax_; }
    Vector2 pivot() const { return pivot_; }
    void SetAnchoredPosition(Vector2 v) { anchoredPosition_ = v; }
    void SetSizeDelta(Vector2 v) { sizeDelta_ = v; }
    void SetAnchorMin(Vector2 v) { anchorMin_ = v; }
    void SetAnchorMax(Vector2 v) { anchorMax_ = v; }
    void SetPivot(Vector2 v) { pivot_ = v; }

    // The element's rectangle in its own space: origin at the pivot. A root element's parent rectangle is
    // the screen.
    Rect rect() const;

private:
    Vector2 anchoredPosition_{};
    Vector2 sizeDelta_{100, 100};
    Vector2 anchorMin_{0.5f, 0.5f};
    Vector2 anchorMax_{0.5f, 0.5f};
    Vector2 pivot_{0.5f, 0.5f};
};

} // namespace engine
