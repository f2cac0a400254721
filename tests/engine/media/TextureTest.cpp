/*
 * Checks how textures take in images, give out pixels and refuse bad requests. Small PNG and JPEG
 * files are built in memory, decoded by LoadImage and compared pixel by pixel, or cut and altered
 * to make decoding fail. Rows count from the bottom in a texture but from the top in an image
 * file, so expected coordinates are flipped between the two. A refused call is expected to return
 * false or an empty result.
 */
#include "engine/media/RenderTexture.h"
#include "engine/media/Texture2D.h"
#include "tests/common/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;
using testing_support::MakeJpeg;
using testing_support::MakePng;

namespace {

constexpr Color32 kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0};

// Top row red, the rest blue, as the image file stores it.
Color32 RedTop(int, int y) {
    return y == 0 ? kRed : kBlue;
}

TEST(Texture2DTest, DecodesAPngBottomRowFirstAndTakesItsSize) {
    Texture2D tex(2, 2);
    ASSERT_TRUE(tex.LoadImage(MakePng(3, 4, RedTop)));
    EXPECT_EQ(tex.width(), 3);
    EXPECT_EQ(tex.height(), 4);
    EXPECT_TRUE(tex.isReadable());
    EXPECT_EQ(tex.GetPixel(0, 3), kRed); // the file's top row is the texture's last
    EXPECT_EQ(tex.GetPixel(2, 0), kBlue);
    EXPECT_EQ(tex.GetPixels32().size(), 12u);
}

TEST(Texture2DTest, PngEncodingRoundTripsEveryPixel) {
    Texture2D tex(2, 2);
    ASSERT_TRUE(tex.LoadImage(MakePng(5, 3, [](int x, int y) {
        // The channels vary with position, up to 160 for x = 4 and for y = 2, and alpha falls from
        // 255 to 251. Mirrored rows, swapped axes or a dropped alpha would all show.
        return Color32{static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 80), 7, static_cast<uint8_t>(255 - x)};
    })));
    auto png = tex.EncodeToPNG();
    ASSERT_TRUE(png);
    Texture2D back(1, 1);
    ASSERT_TRUE(back.LoadImage(*png));
    // The sizes are asserted first because std::equal below reads as many pixels from the second
    // texture as the first one has.
    ASSERT_EQ(back.width(), 5);
    ASSERT_EQ(back.height(), 3);
    EXPECT_TRUE(std::equal(tex.GetPixels32().begin(), tex.GetPixels32().end(), back.GetPixels32().begin()));
}

TEST(Texture2DTest, DecodesAJpeg) {
    Texture2D tex(2, 2);
    ASSERT_TRUE(tex.LoadImage(MakeJpeg(16, 8, [](int, int) { return Color32{200, 40, 40, 255}; })));
    EXPECT_EQ(tex.width(), 16);
    EXPECT_EQ(tex.height(), 8);
    Color32 c = tex.GetPixel(8, 4);
    // JPEG is lossy, so the colours are compared within 6 steps. It stores no alpha, so the
    // decoder has to supply 255.
    EXPECT_NEAR(c.r, 200, 6);
    EXPECT_NEAR(c.g, 40, 6);
    EXPECT_EQ(c.a, 255);
}

TEST(Texture2DTest, AFailedDecodeLeavesTheTextureAsItWas) {
    const auto png = MakePng(8, 8, RedTop);
    // The cuts follow the PNG layout: 8 bytes of signature, then a 25-byte IHDR chunk, so 33 bytes
    // end right after the header. Dropping 20 bytes removes the 12-byte IEND and 8 more from the
    // chunk before it.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases{
        {"empty", {}},
        {"text", testing_support::Bytes("not an image at all")},
        {"signature only", {png.begin(), png.begin() + 8}},
        {"header only", {png.begin(), png.begin() + 33}},
        {"truncated image data", {png.begin(), png.end() - 20}},
        {"JPEG start only", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}},
    };
    // A header that claims an image far larger than any texture: width 0x00100000 in the IHDR chunk.
    auto huge = png;
    // The width is a big-endian number at offset 16, after the signature (8), the chunk length (4)
    // and the chunk type (4). These bytes make it 1048576.
    huge[16] = 0x00, huge[17] = 0x10, huge[18] = 0x00, huge[19] = 0x00;
    cases.emplace_back("huge claimed size", huge);

    for (auto& [label, bytes] : cases) {
        Texture2D tex(2, 2);
        // The red pixel is a marker: a decode that touched the pixels before failing would lose
        // it, even with the size unchanged.
        ASSERT_TRUE(tex.SetPixel(1, 1, kRed));
        EXPECT_FALSE(tex.LoadImage(bytes)) << label;
        EXPECT_EQ(tex.width(), 2) << label;
        EXPECT_EQ(tex.height(), 2) << label;
        EXPECT_TRUE(tex.isReadable()) << label;
        EXPECT_EQ(tex.GetPixel(1, 1), kRed) << label;
    }
}

TEST(Texture2DTest, TruncatedPngsFailAtEveryLength) {
    const auto png = MakePng(6, 5, RedTop);
    // Only the closing 12-byte IEND chunk may be missing: the image itself is then whole.
    for (std::size_t n = 0; n < png.size() - 12; ++n) {
        Texture2D tex(2, 2);
        std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(tex.LoadImage(cut)) << "length " << n;
        EXPECT_EQ(tex.width(), 2);
    }
}

// A JPEG cut short is refused rather than its missing part made up.
TEST(Texture2DTest, TruncatedJpegsFailRatherThanFillTheRest) {
    const auto jpeg = MakeJpeg(64, 48, [](int x, int y) {
        return Color32{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5), 90, 255};
    });
    // The second length drops just the two-byte end marker, the smallest cut that leaves the file
    // incomplete.
    for (const std::size_t n : {jpeg.size() / 2, jpeg.size() - 2}) {
        Texture2D tex(2, 2);
        std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(tex.LoadImage(cut)) << "length " << n << " of " << jpeg.size();
        EXPECT_EQ(tex.width(), 2);
    }
}

TEST(Texture2DTest, ANonReadableTextureHidesItsPixels) {
    Texture2D tex(2, 2);
    ASSERT_TRUE(tex.LoadImage(MakePng(4, 4, RedTop), /*markNonReadable=*/true));
    EXPECT_FALSE(tex.isReadable());
    // The size stays known after the pixels are closed to the caller.
    EXPECT_EQ(tex.width(), 4);
    EXPECT_TRUE(tex.GetPixels32().empty());
    EXPECT_FALSE(tex.EncodeToPNG());
    EXPECT_FALSE(tex.SetPixel(0, 0, kRed));

    Texture2D applied(2, 2);
    applied.Apply(/*makeNoLongerReadable=*/true);
    EXPECT_FALSE(applied.isReadable());
}

TEST(Texture2DTest, PixelAccessOutsideTheTextureIsRefused) {
    Texture2D tex(3, 2);
    EXPECT_FALSE(tex.SetPixel(3, 0, kRed));
    EXPECT_FALSE(tex.SetPixel(-1, 0, kRed));
    EXPECT_EQ(tex.GetPixel(0, 2), kClear);
    // A 3 x 2 texture takes exactly 6 pixels, so 5 are refused as a whole.
    std::vector<Color32> wrongCount(5, kRed);
    EXPECT_FALSE(tex.SetPixels32(wrongCount));
    std::vector<Color32> all(6, kBlue);
    EXPECT_TRUE(tex.SetPixels32(all));
    EXPECT_EQ(tex.GetPixel(2, 1), kBlue);
}

TEST(Texture2DTest, ReadsARenderTextureRectangleBack) {
    RenderTexture rt(8, 6);
    rt.Clear(kBlue);
    // Pixels are stored row by row: index 2 * 8 + 3 = 19 is column 3 of row 2.
    rt.pixels()[2 * 8 + 3] = kRed; // (3, 2)
    Texture2D tex(4, 4);
    ASSERT_TRUE(tex.ReadPixels(rt, {2.9f, 1.5f, 3.0f, 2.0f}, 1, 1)); // truncated to (2, 1) 3x2
    EXPECT_EQ(tex.GetPixel(2, 2), kRed);                             // (3, 2) lands at (1 + 1, 1 + 1)
    EXPECT_EQ(tex.GetPixel(1, 1), kBlue);
    EXPECT_EQ(tex.GetPixel(0, 0), kClear); // outside the copy

    // Each rectangle breaks one rule: 6 + 3 passes the width of 8, a negative origin, no width, a
    // width that is not a number, and an origin too large for an int.
    const Rect refused[] = {{6, 0, 3, 1}, {-1, 0, 2, 2}, {0, 0, 0, 2}, {0, 0, NAN, 1}, {1e30f, 0, 1, 1}};
    for (Rect r : refused)
        EXPECT_FALSE(tex.ReadPixels(rt, r, 0, 0)) << r.x << "," << r.width;
    EXPECT_FALSE(tex.ReadPixels(rt, {0, 0, 2, 2}, 3, 0)); // would leave the texture
    // Adding the width 2 to this x, the int maximum, would overflow, so the bounds check has to
    // work without that sum.
    EXPECT_FALSE(tex.ReadPixels(rt, {0, 0, 2, 2}, 2147483647, 0));
}

TEST(Texture2DTest, DestroyFreesThePixelsForEveryHolder) {
    auto tex = std::make_shared<Texture2D>(4, 4);
    auto other = tex;
    // Both pointers share one object. Destroy empties the object itself, while the holders keep it
    // alive and can still query it.
    tex->Destroy();
    EXPECT_TRUE(other->IsDestroyed());
    EXPECT_EQ(other->width(), 0);
    EXPECT_TRUE(other->GetPixels32().empty());
    EXPECT_FALSE(other->EncodeToPNG());
}

TEST(Texture2DTest, SizesAreClampedToTheLargestTexture) {
    // With the width clamped to 0 the texture has no pixels, so the largest height costs no memory
    // here.
    Texture2D tex(-5, kMaxTextureSize + 1);
    EXPECT_EQ(tex.width(), 0);
    EXPECT_EQ(tex.height(), kMaxTextureSize);
}

} // namespace
