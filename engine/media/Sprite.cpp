/*
 * Builds sprites through a factory that first checks the rectangle against the texture, so that a
 * sprite starts out with a texture and a non-empty area inside it.
 */
#include "engine/media/Sprite.h"

#include "engine/media/Texture2D.h"

namespace engine {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot,
                                       float pixelsPerUnit, uint32_t extrude, SpriteMeshType meshType) {
    // Negated so that NaN is refused too; a positive value also keeps size() from dividing by
    // zero.
    if (!texture || !(pixelsPerUnit > 0))
        return nullptr;
    // Written so that NaN fails every test.
    bool inside = rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
                  rect.x + rect.width <= static_cast<float>(texture->width()) &&
                  rect.y + rect.height <= static_cast<float>(texture->height());
    if (!inside)
        return nullptr;
    std::shared_ptr<Sprite> sprite(new Sprite(std::move(texture), rect, pivot, pixelsPerUnit, extrude, meshType));
    // Read through the sprite, since the texture parameter has been moved from.
    sprite->SetName(sprite->texture()->name());
    return sprite;
}

Sprite::Sprite(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot, float pixelsPerUnit, uint32_t extrude,
               SpriteMeshType meshType)
    : texture_(std::move(texture)), rect_(rect), pivot_(pivot), pixelsPerUnit_(pixelsPerUnit), extrude_(extrude),
      meshType_(meshType) {}

} // namespace engine
