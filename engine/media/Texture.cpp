/*
 * Clamps both dimensions: a negative size becomes 0, and 20000 becomes 16384.
 */
#include "engine/media/Texture.h"

#include <algorithm>

namespace engine {

Texture::Texture(int width, int height)
    : width_(std::clamp(width, 0, kMaxTextureSize)), height_(std::clamp(height, 0, kMaxTextureSize)) {}

} // namespace engine
