#pragma once
// Glyphs of one font at one pixel size, rasterised on first use into an atlas texture (white, the coverage in
// alpha). A full atlas draws no further glyphs rather than growing without bound.
#include "engine/media/Texture2D.h"

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace engine {

struct Glyph {
    float advance = 0;     // pixels to the next pen position
    int left = 0, top = 0; // the bitmap's offset from the pen on the baseline; top is up from it
    int width = 0, height = 0;
    Rect uv; // in the atlas, origin at the bottom left; empty for a blank glyph
};

class GlyphAtlas {
public:
    // fontData must outlive the atlas. Null when the bytes are no font stb_truetype reads.
    static std::unique_ptr<GlyphAtlas> Create(std::span<const uint8_t> fontData, int pixelSize);
    ~GlyphAtlas();

    float ascent() const { return ascent_; }
    float lineHeight() const { return lineHeight_; }
    // The glyph of a code point (the font's missing-glyph box for those it lacks); rasterised on first use.
    const Glyph& Get(uint32_t codepoint);
    float Kerning(uint32_t left, uint32_t right) const;
    // The atlas, with every glyph asked for so far.
    const std::shared_ptr<Texture2D>& texture();

private:
    struct Face;
    explicit GlyphAtlas(std::unique_ptr<Face> face);
    Glyph Rasterise(uint32_t codepoint);

    std::unique_ptr<Face> face_;
    float ascent_ = 0, lineHeight_ = 0;
    std::unordered_map<uint32_t, Glyph> glyphs_;
    std::vector<Color32> pixels_; // the atlas, bottom row first
    std::shared_ptr<Texture2D> texture_;
    bool dirty_ = false;
    int penX_ = 1, penY_ = 1, rowHeight_ = 0; // shelf packing from the top left
    std::vector<uint8_t> bitmap_;             // one glyph's coverage, reused
};

} // namespace engine
