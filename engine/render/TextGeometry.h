#pragma once
// Lays texts out and adds their glyph quads: lines broken at "\n" and, to fit the rectangle's width, at
// spaces (a word wider than the rectangle at any character), the block centred in the rectangle, glyphs
// rasterised at the size they appear on the target. A glyph that would leave the rectangle is not drawn, so
// ink stays inside it. Keeps its buffers from text to text.
#include "engine/core/Math.h"
#include "engine/media/Texture.h"
#include "engine/render/Fonts.h"

#include <cstdint>
#include <vector>

namespace engine {

class DrawList;
class Text;
struct ScreenMapping;

class TextGeometry {
public:
    void Add(DrawList& list, const ScreenMapping& map, Rect local, const Text& text, Color32 color);

private:
    struct Line {
        std::size_t begin, end; // code points
        float width;            // atlas pixels
    };
    void Decode(const std::string& utf8);
    void BreakLines(GlyphAtlas& atlas, float maxWidth);

    Fonts fonts_;
    std::vector<uint32_t> codepoints_;
    std::vector<Line> lines_;
};

} // namespace engine
