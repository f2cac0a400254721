/*
 * Atlas picks the requested font, or a fallback loaded on first need when that one is null,
 * destroyed or empty, and keeps one glyph atlas per font object and pixel size.
 */
#include "engine/render/Fonts.h"

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/media/Font.h"

#include <filesystem>

namespace engine {

Fonts::Fonts() = default;
Fonts::~Fonts() = default;

const std::shared_ptr<Font>& Fonts::Fallback() {
    if (!fallbackTried_) {
        // Set before the search, so a failed one neither reads the disk nor logs its warning again
        // for every text.
        fallbackTried_ = true;
        for (const char* path : kFallbackFontPaths) {
            if (const auto bytes = ReadFileBytes(path))
                fallback_ = Font::FromBytes(*bytes, std::filesystem::path(path).filename().string());
            if (fallback_)
                break;
        }
        if (!fallback_)
            Log::Warning(std::string("Fonts: no fallback font at ") + kFallbackFontPaths[0] + ": texts draw nothing");
    }
    return fallback_;
}

GlyphAtlas* Fonts::Atlas(const std::shared_ptr<Font>& requested, int pixelSize) {
    const std::shared_ptr<Font>& font =
        requested && !requested->IsDestroyed() && !requested->data().empty() ? requested : Fallback();
    if (!font)
        return nullptr;
    Entry& entry = atlases_[{font.get(), pixelSize}];
    // A new entry holds no font, so it builds here; an old one rebuilds when the font's bytes have
    // moved, since its atlas reads them in place.
    if (entry.font != font || entry.data != font->data().data()) {
        entry.font = font;
        entry.data = font->data().data();
        entry.atlas = GlyphAtlas::Create(font->data(), pixelSize);
    }
    return entry.atlas.get();
}

} // namespace engine
