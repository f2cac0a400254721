#pragma once
// A texture that drawing goes into. Without a renderer its pixels are what the program (or a test) put there;
// Texture2D::ReadPixels reads them back.
#include "engine/media/Texture.h"

#include <span>
#include <vector>

namespace engine {

class RenderTexture final : public Texture {
public:
    // Sizes are clamped to 0..kMaxTextureSize; every pixel starts transparent black.
    RenderTexture(int width, int height);

    // Pixels bottom row first, for drawing into (asking for them counts as a change).
    std::span<Color32> pixels() {
        MarkPixelsChanged();
        return pixels_;
    }
    std::span<const Color32> pixels() const { return pixels_; }
    void Clear(Color32 color);
    std::span<const Color32> DrawnPixels() const override { return pixels_; }

protected:
    void Release() override;

private:
    std::vector<Color32> pixels_;
};

} // namespace engine
