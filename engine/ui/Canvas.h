#pragma once
// The root of a UI tree: where its elements sort among other drawing (sorting layer, then order). A nested
// canvas sorts with its parent's values unless it overrides sorting. A root canvas with a world camera is
// seen through that camera; without one it is drawn over the screen, one world unit per screen pixel.
#include "engine/core/Component.h"
#include "engine/core/Ref.h"

#include <string>

namespace engine {

class Camera;
class SceneObject;
class TemplateSettings;

class Canvas final : public Behaviour {
public:
    const std::string& sortingLayerName() const { return sortingLayerName_; }
    void SetSortingLayerName(std::string name) { sortingLayerName_ = std::move(name); }
    int sortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order) { sortingOrder_ = order; }
    bool overrideSorting() const { return overrideSorting_; }
    void SetOverrideSorting(bool value) { overrideSorting_ = value; }
    // Sprite pixels per UI unit at a sprite's own pixelsPerUnit (see Image::SetNativeSize).
    float referencePixelsPerUnit() const { return referencePixelsPerUnit_; }
    void SetReferencePixelsPerUnit(float value) { referencePixelsPerUnit_ = value; }
    Camera* worldCamera() const { return worldCamera_.Get(); }
    void SetWorldCamera(Camera* camera);

    // The outermost enabled canvas of the chain this one belongs to (itself when there is none above).
    Canvas* rootCanvas();
    bool isRootCanvas() { return rootCanvas() == this; }

    // The canvas an object's elements draw into: the nearest enabled canvas on the object or above it.
    static Canvas* Of(const SceneObject& object);

    // Template settings: "sortingLayerName", "sortingOrder", "overrideSorting", "referencePixelsPerUnit".
    void Configure(const TemplateSettings& settings);

protected:
    void Awake() override;

private:
    std::string sortingLayerName_ = "Default";
    int sortingOrder_ = 0;
    bool overrideSorting_ = false;
    float referencePixelsPerUnit_ = 100;
    Ref<Camera> worldCamera_;
};

} // namespace engine
