/*
 * Sizes the pixel buffer from the clamped dimensions and raises the pixel version whenever it
 * fills or releases that buffer.
 */
#include "engine/media/RenderTexture.h"

#include <algorithm>

namespace engine {

RenderTexture::RenderTexture(int width, int height)
    : Texture(width, height), pixels_(static_cast<std::size_t>(this->width()) * this->height()) {}

void RenderTexture::Clear(Color32 color) {
    std::fill(pixels_.begin(), pixels_.end(), color);
    MarkPixelsChanged();
}

void RenderTexture::Release() {
    pixels_ = {};
    SetSize(0, 0);
    MarkPixelsChanged();
}

} // namespace engine
