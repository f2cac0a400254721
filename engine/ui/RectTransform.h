#pragma once
// The transform of UI elements: a rectangle placed by anchors in its parent's rectangle, an offset of its
// pivot from the anchor point (anchored position) and the amount it exceeds the anchor rectangle (size
// delta). The anchored position is another view of the local position: setting either moves the element,
// and changing the anchors or the pivot keeps the anchored position. A root element's parent rectangle is
// the screen, origin at its bottom left, so a full-screen root canvas sits at the screen's centre.
#include "engine/core/Transform.h"

namespace engine {

class RectTransform : public Transform {
public:
    Vector2 anchoredPosition() const;
    Vector2 sizeDelta() const { return sizeDelta_; }
    Vector2 anchorMin() const { return anchorMin_; }
    Vector2 anchorMax() const { return anchorMax_; }
    Vector2 pivot() const { return pivot_; }
    void SetAnchoredPosition(Vector2 v);
    void SetSizeDelta(Vector2 v) { sizeDelta_ = v; }
    void SetAnchorMin(Vector2 v);
    void SetAnchorMax(Vector2 v);
    void SetPivot(Vector2 v);

    // The element's rectangle in its own space: origin at the pivot. A root element's parent rectangle is
    // the screen.
    Rect rect() const;

private:
    // The point of the parent's rectangle (in the parent's space) the anchored position is measured from.
    Vector2 AnchorReference() const;
    Rect ParentRect() const;

    Vector2 sizeDelta_{100, 100};
    Vector2 anchorMin_{0.5f, 0.5f};
    Vector2 anchorMax_{0.5f, 0.5f};
    Vector2 pivot_{0.5f, 0.5f};
};

} // namespace engine
