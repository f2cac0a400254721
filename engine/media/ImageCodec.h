#pragma once
// The image codecs behind Texture2D, on libraries made for untrusted input: PNG through libpng, JPEG through
// libjpeg-turbo. Pixels are RGBA, top row first, as both formats store them.
//
//   if (auto image = engine::DecodeImage(bytes, kMaxTextureSize)) Use(image->width, image->rgba);
//   auto png = engine::EncodePng(width, height, rgba);
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4 bytes
};

// A PNG or JPEG file; nullopt for anything else, a damaged file, or one wider or taller than maxSize (refused
// from its header, before any pixel is allocated).
std::optional<DecodedImage> DecodeImage(std::span<const std::uint8_t> bytes, int maxSize);

// width * height RGBA pixels as a PNG file; nullopt when the sizes do not fit the pixels.
std::optional<std::vector<std::uint8_t>> EncodePng(int width, int height, std::span<const std::uint8_t> rgba);

} // namespace engine
