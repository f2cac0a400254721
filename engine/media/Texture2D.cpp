/*
 * Keeps a texture's pixels in memory and moves them between image files, callers and render
 * textures. LoadImage flips decoded rows into bottom-first order and EncodeToPNG flips them back.
 * The pixel accessors depend on pixels_ holding exactly width times height entries, so code that
 * replaces the pixels must set the size with them. Methods that alter pixels also raise the
 * version that tells a renderer to upload again.
 */
#include "engine/media/Texture2D.h"

#include "engine/media/ImageCodec.h"
#include "engine/media/RenderTexture.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace engine {
namespace {

std::size_t Index(int x, int y, int width) {
    return static_cast<std::size_t>(y) * width + x;
}

// A rectangle coordinate as whole pixels; false for what no texture can hold (negative, huge, NaN), which an
// integer conversion could not represent.
bool WholePixels(float v, int& out) {
    // Negated so that NaN, which fails both comparisons, is refused too. The conversion drops
    // fractions: 10.9 becomes 10.
    if (!(v >= 0 && v <= static_cast<float>(kMaxTextureSize)))
        return false;
    out = static_cast<int>(v);
    return true;
}

// Copies rows in reverse order: image files are top row first, textures bottom row first.
void CopyFlipped(const uint8_t* from, Color32* to, int width, int height) {
    // The source advances in bytes and the target in pixels, so this relies on Color32 being four
    // bytes in RGBA order. With height 3, source row 0 lands in row 2.
    const std::size_t row = static_cast<std::size_t>(width) * sizeof(Color32);
    for (int y = 0; y < height; ++y)
        std::memcpy(to + Index(0, height - 1 - y, width), from + row * y, row);
}

} // namespace

// this->width() reads the size the base has stored, not the parameter it hides, so the pixel count
// agrees with the base.
Texture2D::Texture2D(int width, int height)
    : Texture(width, height), pixels_(static_cast<std::size_t>(this->width()) * this->height()) {}

bool Texture2D::LoadImage(std::span<const uint8_t> bytes, bool markNonReadable) {
    auto image = DecodeImage(bytes, kMaxTextureSize);
    if (!image)
        return false;
    // Filled aside and moved in afterwards, so a failed decode leaves the old pixels and size
    // untouched.
    std::vector<Color32> pixels(static_cast<std::size_t>(image->width) * image->height);
    CopyFlipped(image->rgba.data(), pixels.data(), image->width, image->height);
    pixels_ = std::move(pixels);
    MarkPixelsChanged();
    SetSize(image->width, image->height);
    // Set on each successful load, so loading can also make an unreadable texture readable again.
    readable_ = !markNonReadable;
    return true;
}

std::optional<std::vector<uint8_t>> Texture2D::EncodeToPNG() const {
    if (!readable_ || pixels_.empty())
        return std::nullopt;
    std::vector<Color32> topFirst(pixels_.size());
    CopyFlipped(reinterpret_cast<const uint8_t*>(pixels_.data()), topFirst.data(), width(), height());
    return EncodePng(width(), height(),
                     std::span(reinterpret_cast<const uint8_t*>(topFirst.data()), topFirst.size() * sizeof(Color32)));
}

std::span<const Color32> Texture2D::GetPixels32() const {
    if (!readable_)
        return {};
    return pixels_;
}

bool Texture2D::SetPixels32(std::span<const Color32> pixels) {
    if (!readable_ || pixels.size() != pixels_.size())
        return false;
    std::copy(pixels.begin(), pixels.end(), pixels_.begin());
    MarkPixelsChanged();
    return true;
}

// Transparent black also stands for a refused read, so the result alone does not tell the two
// apart.
Color32 Texture2D::GetPixel(int x, int y) const {
    if (!readable_ || x < 0 || y < 0 || x >= width() || y >= height())
        return {};
    return pixels_[Index(x, y, width())];
}

bool Texture2D::SetPixel(int x, int y, Color32 color) {
    if (!readable_ || x < 0 || y < 0 || x >= width() || y >= height())
        return false;
    pixels_[Index(x, y, width())] = color;
    MarkPixelsChanged();
    return true;
}

bool Texture2D::ReadPixels(const RenderTexture& source, Rect rect, int destX, int destY) {
    int x = 0, y = 0, w = 0, h = 0;
    if (!WholePixels(rect.x, x) || !WholePixels(rect.y, y) || !WholePixels(rect.width, w) ||
        !WholePixels(rect.height, h))
        return false;
    if (!readable_ || w == 0 || h == 0)
        return false;
    // Each value is at most kMaxTextureSize, so the sums stay far inside int.
    if (x + w > source.width() || y + h > source.height())
        return false;
    // Subtracts instead of adding because destX and destY can be any int and a sum could overflow.
    // For width 64 and w 16, the last valid destX is 48; a rectangle wider than the texture gives
    // a negative limit and is refused.
    if (destX < 0 || destY < 0 || destX > width() - w || destY > height() - h)
        return false;
    auto from = source.pixels();
    for (int row = 0; row < h; ++row) {
        auto begin = from.begin() + static_cast<std::ptrdiff_t>(Index(x, y + row, source.width()));
        std::copy(begin, begin + w, pixels_.begin() + static_cast<std::ptrdiff_t>(Index(destX, destY + row, width())));
    }
    MarkPixelsChanged();
    return true;
}

void Texture2D::Release() {
    pixels_ = {};
    SetSize(0, 0);
    MarkPixelsChanged();
}

} // namespace engine
