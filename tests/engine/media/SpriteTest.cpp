/*
 * Checks how a sprite is cut from a texture: which rectangles and scales Create accepts, what the
 * sprite then reports, and how it shares ownership. Refusal shows as an empty pointer, so a
 * successful result has to be tested before use. Destroying the sprite gives up its reference but
 * leaves the texture alive.
 */
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;

namespace {

TEST(SpriteTest, CutsARectangleOfItsTexture) {
    auto tex = std::make_shared<Texture2D>(64, 32);
    tex->SetName("sheet");
    auto sprite = Sprite::Create(tex, {16, 8, 32, 16}, {0, 1}, 50, 1, SpriteMeshType::FullRect);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->texture(), tex);
    EXPECT_EQ(sprite->rect(), (Rect{16, 8, 32, 16}));
    EXPECT_EQ(sprite->pivot(), (Vector2{0, 1}));
    // Size is in units, not pixels: 32 / 50 = 0.64 wide and 16 / 50 = 0.32 high.
    EXPECT_EQ(sprite->size(), (Vector2{0.64f, 0.32f}));
    EXPECT_EQ(sprite->extrude(), 1u);
    EXPECT_EQ(sprite->meshType(), SpriteMeshType::FullRect);
    EXPECT_EQ(sprite->name(), "sheet");
}

TEST(SpriteTest, RefusesWhatNoTextureHolds) {
    auto tex = std::make_shared<Texture2D>(64, 32);
    struct Case {
        const char* label;
        std::shared_ptr<Texture2D> texture;
        Rect rect;
        float ppu;
    };
    // Each row breaks one condition. "Past the top" starts inside, but 20 + 13 = 33 exceeds the
    // height of 32, so origin and extent must be checked together.
    const Case cases[] = {
        {"no texture", nullptr, {0, 0, 1, 1}, 100},
        {"wider than the texture", tex, {0, 0, 65, 1}, 100},
        {"past the top", tex, {0, 20, 8, 13}, 100},
        {"negative origin", tex, {-1, 0, 4, 4}, 100},
        {"empty", tex, {0, 0, 0, 4}, 100},
        {"NaN", tex, {NAN, 0, 4, 4}, 100},
        {"zero pixels per unit", tex, {0, 0, 4, 4}, 0},
        {"NaN pixels per unit", tex, {0, 0, 4, 4}, NAN},
    };
    for (auto& c : cases)
        EXPECT_FALSE(Sprite::Create(c.texture, c.rect, {0.5f, 0.5f}, c.ppu)) << c.label;
    EXPECT_TRUE(Sprite::Create(tex, {0, 0, 64, 32}, {0.5f, 0.5f})); // the whole texture fits exactly
}

TEST(SpriteTest, ADestroyedSpriteLetsGoOfItsTextureOnly) {
    auto tex = std::make_shared<Texture2D>(8, 8);
    auto sprite = Sprite::Create(tex, {0, 0, 8, 8}, {0.5f, 0.5f});
    sprite->Destroy();
    EXPECT_TRUE(sprite->IsDestroyed());
    EXPECT_EQ(sprite->texture(), nullptr);
    EXPECT_FALSE(tex->IsDestroyed());
    // Clearing the getter is not enough: the sprite must drop its shared reference, leaving the
    // test's pointer as the last owner.
    EXPECT_EQ(tex.use_count(), 1);
}

} // namespace
