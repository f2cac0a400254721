/*
 * Rasterises a font's glyphs into one square atlas as they are asked for and keeps their measures.
 * Get answers from its cache or calls Rasterise, which packs the glyph into pixels_ and marks the
 * atlas dirty; texture() then copies the pixels over if anything changed. Call texture() after the
 * Gets of a text, or new glyphs are not yet in it.
 */
#include "engine/render/GlyphAtlas.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

constexpr int kAtlasSize = 1024;

} // namespace

// stb_truetype keeps a pointer to the font bytes in info and reads them at each call, hence the
// lifetime Create asks for.
struct GlyphAtlas::Face {
    stbtt_fontinfo info{};
    float scale = 0;
};

std::unique_ptr<GlyphAtlas> GlyphAtlas::Create(std::span<const uint8_t> fontData, int pixelSize) {
    if (fontData.empty() || pixelSize <= 0)
        return nullptr;
    auto face = std::make_unique<Face>();
    // Picks the first font of a collection; negative when the bytes are not a font.
    const int offset = stbtt_GetFontOffsetForIndex(fontData.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&face->info, fontData.data(), offset))
        return nullptr;
    face->scale = stbtt_ScaleForPixelHeight(&face->info, static_cast<float>(pixelSize));
    return std::unique_ptr<GlyphAtlas>(new GlyphAtlas(std::move(face)));
}

GlyphAtlas::GlyphAtlas(std::unique_ptr<Face> face)
    : face_(std::move(face)), pixels_(static_cast<std::size_t>(kAtlasSize) * kAtlasSize, Color32{255, 255, 255, 0}),
      texture_(std::make_shared<Texture2D>(kAtlasSize, kAtlasSize)) {
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&face_->info, &ascent, &descent, &gap);
    ascent_ = static_cast<float>(ascent) * face_->scale;
    // Descent is negative below the baseline, so subtracting it adds: 800, -200 and a gap of 0
    // give 1000 font units before scaling.
    lineHeight_ = static_cast<float>(ascent - descent + gap) * face_->scale;
    texture_->SetName("glyphs");
    dirty_ = true;
}

GlyphAtlas::~GlyphAtlas() = default;

// The reference stays good as more glyphs are added, since an unordered_map does not move its
// elements. Blank results are cached too, so a glyph that found no room is not tried again.
const Glyph& GlyphAtlas::Get(uint32_t codepoint) {
    auto it = glyphs_.find(codepoint);
    if (it == glyphs_.end())
        it = glyphs_.emplace(codepoint, Rasterise(codepoint)).first;
    return it->second;
}

float GlyphAtlas::Kerning(uint32_t left, uint32_t right) const {
    return static_cast<float>(
               stbtt_GetCodepointKernAdvance(&face_->info, static_cast<int>(left), static_cast<int>(right))) *
           face_->scale;
}

Glyph GlyphAtlas::Rasterise(uint32_t codepoint) {
    Glyph g;
    const int index = stbtt_FindGlyphIndex(&face_->info, static_cast<int>(codepoint));
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&face_->info, index, &advance, &bearing);
    g.advance = static_cast<float>(advance) * face_->scale;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&face_->info, index, face_->scale, face_->scale, &x0, &y0, &x1, &y1);
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0)
        return g; // a space
    // One pixel is kept free between glyphs so that they do not bleed into each other. At pen 1000
    // a glyph 30 wide would need 1031 of 1024, so it starts a new row below the tallest glyph of
    // this one.
    if (penX_ + w + 1 > kAtlasSize) {
        penX_ = 1;
        penY_ += rowHeight_ + 1;
        rowHeight_ = 0;
    }
    // The advance is already set, so the text keeps its spacing around the blank.
    if (w + 2 > kAtlasSize || penY_ + h + 1 > kAtlasSize)
        return g; // the atlas is full: the glyph stays blank
    bitmap_.assign(static_cast<std::size_t>(w) * h, 0);
    stbtt_MakeGlyphBitmap(&face_->info, bitmap_.data(), w, h, w, face_->scale, face_->scale, index);
    for (int y = 0; y < h; ++y) {
        // The bitmap's first row is its top, while pixels_ starts at the bottom: with penY_ 1 that
        // row goes to 1022.
        const int row = kAtlasSize - 1 - (penY_ + y); // the atlas is packed from the top
        for (int x = 0; x < w; ++x)
            pixels_[static_cast<std::size_t>(row) * kAtlasSize + penX_ + x].a =
                bitmap_[static_cast<std::size_t>(y) * w + x];
    }
    const float size = kAtlasSize;
    g.left = x0;
    // stb_truetype measures y downwards from the baseline, so a box starting at -12 has its top 12
    // above it.
    g.top = -y0;
    g.width = w;
    g.height = h;
    // The lower edge counted from the bottom: penY_ 1 and height 23 give 1000 / 1024.
    g.uv = {static_cast<float>(penX_) / size, static_cast<float>(kAtlasSize - penY_ - h) / size,
            static_cast<float>(w) / size, static_cast<float>(h) / size};
    penX_ += w + 1;
    rowHeight_ = std::max(rowHeight_, h);
    dirty_ = true;
    return g;
}

const std::shared_ptr<Texture2D>& GlyphAtlas::texture() {
    if (dirty_) {
        texture_->SetPixels32(pixels_);
        dirty_ = false;
    }
    return texture_;
}

} // namespace engine
