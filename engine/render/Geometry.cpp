/*
 * Turns rectangles, sprites and meshes into vertices and triangles on the draw list. AddSpriteRect
 * works out the texture region and the slices and leaves each piece to AddRect, while AddMesh
 * writes its vertices itself. Texture coordinates count from the bottom until RendererUv flips
 * them as a vertex is added. The texture is chosen before any triangle, since the list files
 * triangles under its latest run.
 */
#include "engine/render/Geometry.h"

#include "engine/media/Mesh.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "engine/render/DrawList.h"
#include "engine/render/ScreenMapping.h"

#include <algorithm>
#include <array>

namespace engine {
namespace {

// Renderer textures have their origin at the top left.
Vector2 RendererUv(float u, float v) {
    return {u, 1 - v};
}

// The sprite's pixels as fractions of its texture: {64, 0, 32, 32} in a 128 by 64 texture gives
// {0.5, 0, 0.25, 0.5}. The caller has ruled out a missing or empty texture.
Rect SpriteUv(const Sprite& sprite) {
    const auto& texture = sprite.texture();
    const float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
    const Rect r = sprite.rect();
    return {r.x / w, r.y / h, r.width / w, r.height / h};
}

// Where the slices of one axis start: the element's edges, its borders in, and the texture's.
struct Slices {
    // Four cuts bound three slices: slice i runs from at[i] to at[i + 1].
    std::array<float, 4> at;
    std::array<float, 4> uv;
};

// Borders are in texture pixels; unitsPerPixel scales them to the element's units.
Slices SliceAxis(float start, float size, float borderLow, float borderHigh, float unitsPerPixel, float uvStart,
                 float uvSize, float texturePixels) {
    // Borders that do not fit the element shrink together.
    const float total = (borderLow + borderHigh) * unitsPerPixel;
    // Borders of 30 and 30 on an element 40 wide, at one unit per pixel, total 60 and shrink by
    // 2/3 to 20 each, leaving no middle.
    const float shrink = total > size && total > 0 ? size / total : 1;
    const float low = borderLow * unitsPerPixel * shrink, high = borderHigh * unitsPerPixel * shrink;
    // The texture's side is not shrunk, so a squeezed border still shows its whole picture.
    const float uvLow = borderLow / texturePixels, uvHigh = borderHigh / texturePixels;
    return {{start, start + low, start + size - high, start + size},
            {uvStart, uvStart + uvLow, uvStart + uvSize - uvHigh, uvStart + uvSize}};
}

} // namespace

Color32 Tinted(Color c, Color t) {
    return ToColor32({c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a});
}

void AddRect(DrawList& list, const ScreenMapping& map, Rect r, Rect uv, Color32 color,
             const std::shared_ptr<const Texture>& texture) {
    // Also removes slices without size, such as a border of 0 or a squeezed-out middle. It comes
    // before UseTexture, so an invisible rectangle starts no run.
    if (color.a == 0 || r.width <= 0 || r.height <= 0)
        return;
    list.UseTexture(texture);
    const float x1 = r.x + r.width, y1 = r.y + r.height;
    const float u1 = uv.x + uv.width, v1 = uv.y + uv.height;
    const int a = list.AddVertex({map.Map(r.x, r.y), color, RendererUv(uv.x, uv.y)});
    const int b = list.AddVertex({map.Map(x1, r.y), color, RendererUv(u1, uv.y)});
    const int c = list.AddVertex({map.Map(x1, y1), color, RendererUv(u1, v1)});
    const int d = list.AddVertex({map.Map(r.x, y1), color, RendererUv(uv.x, v1)});
    // Local y grows upwards, so d, at the larger y, is the top left corner that AddQuad takes
    // first.
    list.AddQuad(d, c, b, a);
}

void AddSpriteRect(DrawList& list, const ScreenMapping& map, Rect r, const Sprite& sprite, float unitsPerPixel,
                   float fill, Color32 color) {
    const auto& texture = sprite.texture();
    if (!texture || texture->width() <= 0 || texture->height() <= 0)
        return;
    Rect uv = SpriteUv(sprite);
    const SpriteBorder border = sprite.border();
    if (!border.any()) {
        // Both widths shrink, so the picture is cut and not squeezed: a fill of 0.25 shows its
        // left quarter at the usual scale.
        r.width *= fill;
        uv.width *= fill;
        AddRect(list, map, r, uv, color, texture);
        return;
    }
    // The cuts on both axes make nine pieces: corners keep their border size, edges stretch along
    // one axis and the middle along both.
    const Slices xs = SliceAxis(r.x, r.width, border.left, border.right, unitsPerPixel, uv.x, uv.width,
                                static_cast<float>(texture->width()));
    const Slices ys = SliceAxis(r.y, r.height, border.bottom, border.top, unitsPerPixel, uv.y, uv.height,
                                static_cast<float>(texture->height()));
    for (std::size_t j = 0; j < 3; ++j)
        for (std::size_t i = 0; i < 3; ++i)
            AddRect(list, map, {xs.at[i], ys.at[j], xs.at[i + 1] - xs.at[i], ys.at[j + 1] - ys.at[j]},
                    {xs.uv[i], ys.uv[j], xs.uv[i + 1] - xs.uv[i], ys.uv[j + 1] - ys.uv[j]}, color, texture);
}

void AddMesh(DrawList& list, const ScreenMapping& map, const Mesh& mesh, Color tint,
             const std::shared_ptr<const Texture>& texture) {
    const auto& vertices = mesh.vertices();
    const auto& uvs = mesh.uv();
    const auto& colors = mesh.colors();
    const auto& triangles = mesh.triangles();
    if (triangles.empty())
        return;
    list.UseTexture(texture);
    // The mesh's indices count from its own first vertex. With 8 vertices already listed, its
    // triangle 0, 1, 2 becomes 8, 9, 10, so this must be read before any are added.
    const int base = static_cast<int>(list.vertices().size());
    const Color32 white{255, 255, 255, 255};
    auto scale = [](uint8_t channel, float by) {
        // Adding a half rounds to nearest: 255 times 0.5 gives 128. The clamp keeps a tint above 1
        // from overflowing the byte.
        return static_cast<uint8_t>(std::clamp(static_cast<float>(channel) * by + 0.5f, 0.0f, 255.0f));
    };
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        // Colours and texture coordinates may be absent, but when present there must be one for
        // each vertex.
        const Color32 c = colors.empty() ? white : colors[i];
        const Vector2 uv = uvs.empty() ? Vector2{} : uvs[i];
        list.AddVertex({map.Map(vertices[i].x, vertices[i].y),
                        {scale(c.r, tint.r), scale(c.g, tint.g), scale(c.b, tint.b), scale(c.a, tint.a)},
                        RendererUv(uv.x, uv.y)});
    }
    // One or two indices left over at the end are ignored.
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3)
        list.AddTriangle(base + triangles[i], base + triangles[i + 1], base + triangles[i + 2]);
}

} // namespace engine
