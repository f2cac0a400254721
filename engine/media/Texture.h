#pragma once
// What every texture has: a size in pixels, a wrap mode and a filter. Pixels are 8-bit RGBA, stored bottom
// row first (texture coordinates have their origin at the bottom left).
#include "engine/core/Math.h"
#include "engine/media/AssetObject.h"

#include <cmath>
#include <cstdint>
#include <span>

namespace engine {

struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(Color32, Color32) = default;
};

// Each channel clamped to 0..1 (NaN counts as 0) and rounded to the nearest of 256 steps.
inline Color32 ToColor32(Color c) {
    auto channel = [](float v) {
        v = v > 0 ? (v < 1 ? v : 1) : 0;
        return static_cast<uint8_t>(std::lround(v * 255.0f));
    };
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

enum class TextureWrapMode { Repeat, Clamp, Mirror, MirrorOnce };
enum class FilterMode { Point, Bilinear, Trilinear };

// Larger images are refused: no device takes textures past this size, and a lying header must not make a
// decoder ask for gigabytes.
inline constexpr int kMaxTextureSize = 16384;

class Texture : public AssetObject {
public:
    int width() const { return width_; }
    int height() const { return height_; }
    TextureWrapMode wrapMode() const { return wrapMode_; }
    void SetWrapMode(TextureWrapMode mode) { wrapMode_ = mode; }
    FilterMode filterMode() const { return filterMode_; }
    void SetFilterMode(FilterMode mode) { filterMode_ = mode; }

    // The pixels a renderer draws, bottom row first, readable or not.
    virtual std::span<const Color32> DrawnPixels() const = 0;
    // Goes up whenever the pixels may have changed, so a renderer knows when to upload them again.
    uint64_t pixelsVersion() const { return pixelsVersion_; }

protected:
    Texture(int width, int height);
    void SetSize(int width, int height) {
        width_ = width;
        height_ = height;
    }
    void MarkPixelsChanged() { ++pixelsVersion_; }

private:
    int width_ = 0, height_ = 0;
    TextureWrapMode wrapMode_ = TextureWrapMode::Repeat;
    FilterMode filterMode_ = FilterMode::Bilinear;
    uint64_t pixelsVersion_ = 0;
};

} // namespace engine
