#pragma once
// A 2D texture whose RGBA pixels live on the CPU (this engine has no GPU copy). "Readable" says whether the
// program may still read them: once a texture is marked non-readable its pixels are kept for drawing only.
//
//   auto tex = std::make_shared<engine::Texture2D>(2, 2);
//   if (!tex->LoadImage(pngBytes)) { /* not an image: tex is still the 2x2 texture */ }
//   auto png = tex->EncodeToPNG();   // nullopt once the texture is non-readable
#include "engine/core/Math.h"
#include "engine/media/Texture.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine {

class RenderTexture;

class Texture2D final : public Texture {
public:
    // A texture of that size, every pixel transparent black. Sizes are clamped to 0..kMaxTextureSize.
    Texture2D(int width, int height);

    bool isReadable() const { return readable_; }

    // Decodes a PNG or JPEG file into this texture, which takes the image's size. False when the bytes are no
    // such image (or a larger one than kMaxTextureSize); the texture is then left exactly as it was.
    bool LoadImage(std::span<const uint8_t> bytes, bool markNonReadable = false);

    // The texture as a PNG file; nullopt when it is not readable or has no pixels.
    std::optional<std::vector<uint8_t>> EncodeToPNG() const;

    // Pixels bottom row first; empty when the texture is not readable.
    std::span<const Color32> GetPixels32() const;
    // Replaces every pixel; false when not readable or the count is not width * height.
    bool SetPixels32(std::span<const Color32> pixels);
    // One pixel; transparent black outside the texture or when not readable.
    Color32 GetPixel(int x, int y) const;
    // False (nothing changed) outside the texture or when not readable.
    bool SetPixel(int x, int y, Color32 color);

    // Copies the pixels of source inside rect (pixel units, truncated to whole pixels) to (destX, destY) of
    // this texture. False, copying nothing, when rect leaves the source, the copy leaves this texture, or
    // this texture is not readable.
    bool ReadPixels(const RenderTexture& source, Rect rect, int destX, int destY);

    std::span<const Color32> DrawnPixels() const override { return pixels_; }

    // Stands for the upload to the GPU; makeNoLongerReadable marks the texture non-readable.
    void Apply(bool makeNoLongerReadable = false) {
        if (makeNoLongerReadable)
            readable_ = false;
    }

protected:
    void Release() override;

private:
    std::vector<Color32> pixels_;
    bool readable_ = true;
};

} // namespace engine
