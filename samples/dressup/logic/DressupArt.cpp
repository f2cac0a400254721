#include "DressupArt.h"

#include "engine/media/Sprite.h"
#include "engine/media/Texture.h"
#include "engine/media/Texture2D.h"

#include <cmath>
#include <functional>
#include <vector>

namespace dressup {
namespace {

using engine::Color;
using engine::Color32;

// Fills a w x h texture from a shader: (x, y) in 0..1 from the bottom left to a colour (alpha 0: nothing).
std::shared_ptr<engine::Texture2D> Paint(int w, int h, const std::function<Color(float, float)>& shader) {
    auto texture = std::make_shared<engine::Texture2D>(w, h);
    std::vector<Color32> pixels(static_cast<std::size_t>(w) * h);
    // Half a pixel is added to sample at pixel centres: in a texture 4 wide, x takes 0.125, 0.375,
    // 0.625 and 0.875.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[static_cast<std::size_t>(y) * w + x] =
                engine::ToColor32(shader((static_cast<float>(x) + 0.5f) / w, (static_cast<float>(y) + 0.5f) / h));
    texture->SetPixels32(pixels);
    return texture;
}

std::shared_ptr<engine::Sprite> Whole(std::shared_ptr<engine::Texture2D> texture, std::string name) {
    texture->SetName(name);
    const engine::Rect r{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
    return engine::Sprite::Create(std::move(texture), r, {0.5f, 0.5f});
}

bool InEllipse(float x, float y, float cx, float cy, float rx, float ry) {
    const float dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1;
}

// Transparent but of the shapes' own tone, so that filtering at their edges does not darken them.
constexpr Color kNone{1, 0.9f, 0.9f, 0};
constexpr Color kSkin{1, 0.86f, 0.74f, 1};
constexpr Color kHair{0.45f, 0.25f, 0.12f, 1};
constexpr Color kDress{0.55f, 0.75f, 0.95f, 1};

constexpr Color kEyes{0.25f, 0.15f, 0.12f, 1};
constexpr Color kCheeks{1, 0.7f, 0.72f, 1};

// The face on the head (the doll's texture is 128 x 256): eyes, a smile and rosy cheeks on the skin.
Color Face(float x, float y) {
    if (InEllipse(x, y, 0.43f, 0.85f, 0.02f, 0.01f) || InEllipse(x, y, 0.57f, 0.85f, 0.02f, 0.01f))
        return kEyes;
    const float dx = (x - 0.5f) * 128, dy = (y - 0.835f) * 256; // texture pixels from the smile's centre
    if (dy < -4 && std::fabs(std::hypot(dx, dy) - 9) < 1.2f)
        return kEyes;
    if (InEllipse(x, y, 0.38f, 0.815f, 0.04f, 0.012f) || InEllipse(x, y, 0.62f, 0.815f, 0.04f, 0.012f))
        return kCheeks;
    return kSkin;
}

} // namespace

std::shared_ptr<engine::Sprite> GradientSprite(Color top, Color bottom) {
    // The colour does not depend on x, so a few columns suffice. The alphas of top and bottom are
    // ignored: the result is opaque.
    return Whole(Paint(4, 64,
                       [=](float, float y) {
                           return Color{bottom.r + (top.r - bottom.r) * y, bottom.g + (top.g - bottom.g) * y,
                                        bottom.b + (top.b - bottom.b) * y, 1};
                       }),
                 "background");
}

std::shared_ptr<engine::Sprite> DollSprite() {
    return Whole(Paint(128, 256,
                       [](float x, float y) {
                           if (InEllipse(x, y, 0.5f, 0.84f, 0.2f, 0.1f))
                               return y > 0.88f ? kHair : Face(x, y); // the head, hair on top
                           if (y < 0.72f && y > 0.1f && std::fabs(x - 0.5f) < 0.08f + (0.72f - y) * 0.45f)
                               return kDress; // a dress widening to the hem
                           if (y < 0.7f && y > 0.45f && std::fabs(x - 0.5f) < 0.4f && std::fabs(x - 0.5f) > 0.2f &&
                               std::fabs(y - 0.58f - (std::fabs(x - 0.5f) - 0.2f) * -0.5f) < 0.03f)
                               return kSkin; // arms
                           if (y <= 0.1f && std::fabs(std::fabs(x - 0.5f) - 0.08f) < 0.03f)
                               return kSkin; // legs
                           return kNone;
                       }),
                 "doll");
}

std::shared_ptr<engine::Texture2D> SparkTexture() {
    auto texture = Paint(16, 16, [](float x, float y) {
        // The distance is scaled to reach 1 at the middle of each side. Alpha falls from 1 at the
        // centre through 0.75 at d = 0.5 to 0, and the corners stay clear.
        const float d = std::hypot(x - 0.5f, y - 0.5f) * 2;
        return Color{1, 1, 0.8f, d < 1 ? 1 - d * d : 0};
    });
    texture->SetName("spark");
    return texture;
}

} // namespace dressup
