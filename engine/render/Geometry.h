#pragma once
// The triangles of each kind of drawn element, in an element's local units mapped onto the target. Texture
// coordinates are given as engine textures have them (origin at the bottom left). For the draw pass.
#include "engine/core/Math.h"
#include "engine/media/Texture.h"

#include <memory>

namespace engine {

class DrawList;
class Mesh;
class Sprite;
struct ScreenMapping;

// A rectangle of a texture (none: flat colour).
void AddRect(DrawList& list, const ScreenMapping& map, Rect local, Rect uv, Color32 color,
             const std::shared_ptr<const Texture>& texture);

// A sprite over a rectangle; sliced when it has borders (scaled to local units by unitsPerPixel), filled
// from the left by fill.
void AddSpriteRect(DrawList& list, const ScreenMapping& map, Rect local, const Sprite& sprite, float unitsPerPixel,
                   float fill, Color32 color);

// A mesh's triangles; its vertex colours (white when it has none) times tint.
void AddMesh(DrawList& list, const ScreenMapping& map, const Mesh& mesh, Color tint,
             const std::shared_ptr<const Texture>& texture);

// Multiplies channel by channel.
Color32 Tinted(Color color, Color tint);

} // namespace engine
