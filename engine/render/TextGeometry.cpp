/*
 * Turns a text into textured quads, one per visible glyph. Add derives the glyph size from the
 * mapping's scale, has Decode turn the UTF-8 into code points and BreakLines cut those into
 * measured lines, then walks the lines with a pen. Both steps overwrite buffers kept in the
 * object, so they run in that order for each text. Line widths are in atlas pixels, and Add
 * converts them to the rectangle's local units.
 */
#include "engine/render/TextGeometry.h"

#include "engine/render/DrawList.h"
#include "engine/render/ScreenMapping.h"
#include "engine/ui/Text.h"

#include <cmath>
#include <string>

namespace engine {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;
// Glyph sizes past this would fill an atlas with a handful of characters.
constexpr int kMaxPixelSize = 256;

// CJK ideographs, kana, hangul and their punctuation and full-width forms: a line may break next to any.
bool IsIdeograph(uint32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF);
}

} // namespace

void TextGeometry::Decode(const std::string& s) {
    codepoints_.clear();
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<uint8_t>(s[i]);
        // The lead byte's high bits tell how many continuation bytes follow; -1 marks a byte that
        // cannot start a character.
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
            codepoints_.push_back(kReplacement);
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits. For E4 B8 AD, extra is 2 and the mask 0x0F: 4,
        // then 0x138, then 0x4E2D.
        uint32_t cp = extra == 0 ? lead : lead & (0x3Fu >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(s[i + static_cast<std::size_t>(k)]);
            valid = valid && (next >> 6) == 2;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        codepoints_.push_back(valid ? cp : kReplacement);
        // After a malformed sequence only one byte is skipped, so a good character beginning
        // inside it is still read.
        i += valid ? static_cast<std::size_t>(extra) + 1 : 1;
    }
}

void TextGeometry::BreakLines(GlyphAtlas& atlas, float maxWidth) {
    lines_.clear();
    // The last place a line may end: at a space (which the break swallows) or between two characters of which
    // one is an ideograph (Chinese and Japanese break between any two).
    std::size_t begin = 0, breakEnd = 0, breakNext = 0;
    float width = 0, widthAtBreak = 0;
    bool haveBreak = false;
    // Runs one step past the end so that the last line is closed like one ended by a newline; a
    // text ending in a newline therefore gets an empty last line.
    for (std::size_t i = 0; i <= codepoints_.size(); ++i) {
        if (i == codepoints_.size() || codepoints_[i] == '\n') {
            lines_.push_back({begin, i, width});
            begin = i + 1;
            width = 0;
            haveBreak = false;
            continue;
        }
        const uint32_t cp = codepoints_[i];
        if (i > begin && cp != ' ' && (IsIdeograph(cp) || IsIdeograph(codepoints_[i - 1]))) {
            haveBreak = true;
            breakEnd = breakNext = i;
            widthAtBreak = width;
        }
        const float advance = atlas.Get(cp).advance + (i > begin ? atlas.Kerning(codepoints_[i - 1], cp) : 0);
        // Requiring i > begin leaves at least one character on each line, so a glyph wider than
        // maxWidth cannot loop forever. A space never starts a new line itself; it may hang over
        // the edge.
        if (width + advance > maxWidth && i > begin && cp != ' ') {
            if (haveBreak && breakNext > begin) {
                lines_.push_back({begin, breakEnd, widthAtBreak});
                begin = breakNext;
            } else {
                lines_.push_back({begin, i, width});
                begin = i;
            }
            haveBreak = false;
            width = 0;
            // Characters after the break move to the new line and are measured again without
            // kerning against the old one. With advances of 10 and maxWidth 50, "ab cdef"
            // overflows at e: the first line is "ab" with width 20, and "cd" restarts at 20.
            for (std::size_t k = begin; k < i; ++k)
                width += atlas.Get(codepoints_[k]).advance +
                         (k > begin ? atlas.Kerning(codepoints_[k - 1], codepoints_[k]) : 0);
            i -= 1; // measure this character again on the new line
            continue;
        }
        if (cp == ' ') {
            haveBreak = true;
            breakEnd = i;
            breakNext = i + 1;
            widthAtBreak = width;
        }
        width += advance;
    }
}

void TextGeometry::Add(DrawList& list, const ScreenMapping& map, Rect r, const Text& text, Color32 color) {
    const float pixelsPerUnit = map.VerticalScale();
    // Written as a negated comparison so that a NaN scale is turned away too.
    if (color.a == 0 || text.text().empty() || r.width <= 0 || r.height <= 0 || !(pixelsPerUnit > 0))
        return;
    const int pixelSize = static_cast<int>(std::lround(static_cast<float>(text.fontSize()) * pixelsPerUnit));
    if (pixelSize <= 0 || pixelSize > kMaxPixelSize)
        return;
    GlyphAtlas* atlas = fonts_.Atlas(text.font(), pixelSize);
    if (!atlas)
        return;
    // Taken from the exact scale, not the rounded pixelSize, so an atlas pixel stays one target
    // pixel high.
    const float unit = 1 / pixelsPerUnit; // local units per atlas pixel
    Decode(text.text());
    BreakLines(*atlas, r.width * pixelsPerUnit);
    // Breaking the lines rasterised every glyph, so the atlas is complete now.
    const std::shared_ptr<const Texture> texture = atlas->texture();
    const float blockHeight = static_cast<float>(lines_.size()) * atlas->lineHeight() * unit;
    // Local y points up, so the first baseline is the block's top less the ascent. In a rectangle
    // from 0 to 100, two lines of 20 with ascent 15 get baselines 55 and 35.
    float baseline = r.y + r.height / 2 + blockHeight / 2 - atlas->ascent() * unit;
    list.UseTexture(texture);
    for (const Line& line : lines_) {
        float pen = r.x + (r.width - line.width * unit) / 2;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const uint32_t cp = codepoints_[i];
            if (i > line.begin)
                pen += atlas->Kerning(codepoints_[i - 1], cp) * unit;
            const Glyph& g = atlas->Get(cp);
            const Rect quad{pen + static_cast<float>(g.left) * unit,
                            baseline + static_cast<float>(g.top - g.height) * unit, static_cast<float>(g.width) * unit,
                            static_cast<float>(g.height) * unit};
            // A glyph crossing the edge is left out whole, not clipped, but the pen still
            // advances, so the others keep their places.
            const bool inside = quad.x >= r.x && quad.y >= r.y && quad.x + quad.width <= r.x + r.width &&
                                quad.y + quad.height <= r.y + r.height;
            if (g.width > 0 && inside) {
                const float u1 = g.uv.x + g.uv.width, v1 = g.uv.y + g.uv.height;
                const float x1 = quad.x + quad.width, y1 = quad.y + quad.height;
                // Corners run anticlockwise from the bottom left; 1 - v turns the atlas's
                // bottom-left origin into a top-left one.
                const int a = list.AddVertex({map.Map(quad.x, quad.y), color, {g.uv.x, 1 - g.uv.y}});
                const int b = list.AddVertex({map.Map(x1, quad.y), color, {u1, 1 - g.uv.y}});
                const int c = list.AddVertex({map.Map(x1, y1), color, {u1, 1 - v1}});
                const int d = list.AddVertex({map.Map(quad.x, y1), color, {g.uv.x, 1 - v1}});
                list.AddQuad(d, c, b, a);
            }
            pen += g.advance * unit;
        }
        baseline -= atlas->lineHeight() * unit;
    }
}

} // namespace engine
