#pragma once
// A rectangle of a texture drawn as one image: its pivot (0..1 inside the rectangle), how many of its pixels
// make one world unit, how far its mesh extends past the drawn pixels, and the mesh's shape.
//
//   auto sprite = engine::Sprite::Create(texture, {0, 0, 64, 64}, {0.5f, 0.5f}, 100);
#include "engine/core/Math.h"
#include "engine/media/AssetObject.h"

#include <cstdint>
#include <memory>

namespace engine {

class Texture2D;

enum class SpriteMeshType { FullRect, Tight };

// The unstretched margins of a sliced sprite, in its texture's pixels.
struct SpriteBorder {
    float left = 0, bottom = 0, right = 0, top = 0;
    bool any() const { return left > 0 || bottom > 0 || right > 0 || top > 0; }
    friend bool operator==(SpriteBorder, SpriteBorder) = default;
};

class Sprite final : public AssetObject {
public:
    // rect is in texture pixels, origin at the bottom left. nullptr when there is no texture, the rectangle is
    // empty or leaves the texture, or pixelsPerUnit is not positive.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot,
                                          float pixelsPerUnit = 100, uint32_t extrude = 0,
                                          SpriteMeshType meshType = SpriteMeshType::Tight);

    const std::shared_ptr<Texture2D>& texture() const { return texture_; }
    Rect rect() const { return rect_; }
    Vector2 pivot() const { return pivot_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    uint32_t extrude() const { return extrude_; }
    SpriteMeshType meshType() const { return meshType_; }
    // A sprite with borders is drawn sliced by UI images: corners kept, edges and centre stretched.
    SpriteBorder border() const { return border_; }
    void SetBorder(SpriteBorder border) { border_ = border; }
    // The sprite's size in world units.
    Vector2 size() const { return {rect_.width / pixelsPerUnit_, rect_.height / pixelsPerUnit_}; }

protected:
    // A destroyed sprite lets go of its texture; the texture lives on for its other holders.
    void Release() override { texture_.reset(); }

private:
    Sprite(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot, float pixelsPerUnit, uint32_t extrude,
           SpriteMeshType meshType);

    std::shared_ptr<Texture2D> texture_;
    Rect rect_;
    Vector2 pivot_;
    float pixelsPerUnit_;
    uint32_t extrude_;
    SpriteMeshType meshType_;
    SpriteBorder border_;
};

} // namespace engine
