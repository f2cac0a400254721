#pragma once
// The draw pass: the running engine's scene as a list of triangles for a target of a given size.
//
// Order, bottom to top: what the cameras see (sprite renderers, mesh renderers, canvases with a world
// camera), then the canvases drawn over the screen; within each, by sorting layer (the event system's
// list), then sorting order (a nested canvas uses its parent's unless it overrides sorting), then hierarchy
// order. That is the order hit tests use, so what is drawn on top is what the pointer hits.
//
// UI elements: Image (simple, horizontally filled by fillAmount, sliced when the sprite has borders), RawImage,
// Text (wrapped at spaces, centred in its rectangle, glyphs that would leave it are not drawn), and any
// graphic handing its CanvasRenderer a mesh (Graphic::OnRebuild runs first). Colours are the graphic's,
// tinted by a Button on the same object and faded by every enabled CanvasGroup above.
//
//   engine::DrawPass pass;
//   engine::DrawList list;
//   pass.Collect(list, 1280, 720);   // reuses the list's and its own storage frame after frame
#include "engine/core/Math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class Camera;
class Canvas;
class DrawList;
class TextGeometry;
class SceneObject;

class DrawPass {
public:
    DrawPass();
    ~DrawPass();
    DrawPass(const DrawPass&) = delete;
    DrawPass& operator=(const DrawPass&) = delete;

    void Collect(DrawList& list, int targetWidth, int targetHeight);

private:
    struct Item;
    struct Context;
    void Visit(SceneObject& object, Context context);
    void Emit(DrawList& list, const Item& item);

    std::vector<Item> items_;
    std::unique_ptr<TextGeometry> text_;
    Vector2 targetScale_;
    float screenHeight_ = 0;
    const Camera* mainCamera_ = nullptr;
    uint32_t sequence_ = 0;
};

} // namespace engine
