#pragma once
// The glyph atlases a draw pass uses, one per font and pixel size. A text without a font file behind it
// (the engine's built-in font has none) draws with the system's WenQuanYi Micro Hei, which has the Chinese
// glyphs the game's texts need as well as the Latin ones, or DejaVu Sans where that is not installed.
#include "engine/render/GlyphAtlas.h"

#include <map>
#include <memory>
#include <utility>

namespace engine {

class Font;

// Debian's fonts-wqy-microhei, then fonts-dejavu-core.
inline constexpr const char* kFallbackFontPaths[] = {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                                                     "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

class Fonts {
public:
    Fonts();
    ~Fonts();
    // Null when neither the font nor the fallback can be read.
    GlyphAtlas* Atlas(const std::shared_ptr<Font>& font, int pixelSize);

private:
    struct Entry {
        std::shared_ptr<Font> font;
        const uint8_t* data = nullptr; // the bytes the atlas reads; a destroyed font no longer has them
        std::unique_ptr<GlyphAtlas> atlas;
    };
    const std::shared_ptr<Font>& Fallback();

    std::map<std::pair<const Font*, int>, Entry> atlases_;
    std::shared_ptr<Font> fallback_;
    bool fallbackTried_ = false;
};

} // namespace engine
