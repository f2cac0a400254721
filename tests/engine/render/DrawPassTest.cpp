/*
 * Builds small scenes of canvases, UI elements and sprites, renders them into an offscreen frame
 * over black and checks single pixels. The fixture helpers create a full-screen canvas and place
 * elements on it by their bottom-left corner; since the frame has the size of the screen and y
 * counts upwards, the numbers in a rectangle can be compared directly with the pixels read.
 * Reading a pixel doesn't draw, so each change to a scene needs another render before it can be
 * checked. Interaction also needs an engine frame, which handles the injected pointer events.
 */
#include "engine/render/DrawPass.h"
#include "engine/core/SceneObject.h"
#include "engine/io/Files.h"
#include "engine/media/Mesh.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "engine/render/OffscreenFrame.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasRenderer.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiElement.h"
#include "tests/common/EngineFixture.h"

#include <cstdlib>

using namespace engine;

namespace {

// Black is also the clear colour and no element is drawn in it, so a black pixel means that
// nothing was drawn there.
constexpr Color32 kBlack{0, 0, 0, 255};
constexpr Color32 kRed{255, 0, 0, 255};
constexpr Color32 kGreen{0, 255, 0, 255};
constexpr Color32 kBlue{0, 0, 255, 255};
constexpr Color32 kWhite{255, 255, 255, 255};

ApplicationSettings SmallScreen() {
    ApplicationSettings app;
    app.screenWidth = 200;
    app.screenHeight = 100;
    return app;
}

// Allows for rounding in blended colours: half of 255 is 127.5, which may come out as 127 or 128.
// Alpha is not compared.
bool Near(Color32 a, Color32 b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Draws into a frame the size of the screen, so frame pixels are screen points.
class DrawPassTest : public testing_support::EngineTest {
protected:
    DrawPassTest() : EngineTest(SmallScreen()) {}

    // Inside the fixture this method hides the component type of the same name, hence the
    // qualified engine::Canvas. Anchors at opposite corners with a zero size delta stretch the
    // rectangle over the whole screen.
    SceneObject* Canvas(int order = 0) {
        auto* object = SceneObject::Create("Canvas " + std::to_string(order));
        object->AddComponent<engine::Canvas>()->SetSortingOrder(order);
        auto& rt = RequireRectTransform(*object);
        rt.SetAnchorMin({0, 0});
        rt.SetAnchorMax({1, 1});
        rt.SetSizeDelta({0, 0});
        rt.SetAnchoredPosition({0, 0});
        return object;
    }
    // An element with its bottom-left corner at (x, y) of a full-screen canvas.
    template <class T> T* Element(SceneObject* parent, Rect r) {
        auto* object = SceneObject::Create("Element");
        object->SetParent(parent, false);
        auto* element = object->AddComponent<T>();
        auto& rt = RequireRectTransform(*object);
        // With both anchors at one point the size delta is the size itself, and with the pivot at
        // (0, 0) the anchored position is the bottom-left corner. That lets the caller's rectangle
        // be used unchanged.
        rt.SetAnchorMin({0, 0});
        rt.SetAnchorMax({0, 0});
        rt.SetPivot({0, 0});
        rt.SetAnchoredPosition({r.x, r.y});
        rt.SetSizeDelta({r.width, r.height});
        return element;
    }
    // An image without a sprite fills its rectangle with the plain colour.
    Image* Flat(SceneObject* parent, Rect r, Color c) {
        auto* image = Element<Image>(parent, r);
        image->SetColor(c);
        return image;
    }
    // Renders on each call, so it shows changes made since the last one. Tests that read many
    // pixels of one scene render once and use the frame directly.
    Color32 Draw(int x, int y) {
        frame.Render(kBlack);
        return frame.Pixel(x, y);
    }

    // Must have the same size as SmallScreen, or frame pixels and screen points no longer agree.
    OffscreenFrame frame{200, 100};
};

// The rectangle covers x 40..100 and y 20..50. Drawn upside down it would cover y 50..80 and fail
// both loops.
TEST_F(DrawPassTest, AnImageHasItsColourInsideItsRectangleAndNowhereElse) {
    Flat(Canvas(), {40, 20, 60, 30}, {1, 0, 0, 1});
    frame.Render(kBlack);
    for (auto [x, y] : {std::pair{41, 21}, {70, 35}, {98, 48}})
        EXPECT_EQ(frame.Pixel(x, y), kRed) << x << "," << y;
    // The first four points lie two pixels beyond the left, right, lower and upper edges.
    for (auto [x, y] : {std::pair{38, 35}, {102, 35}, {70, 18}, {70, 52}, {5, 95}})
        EXPECT_EQ(frame.Pixel(x, y), kBlack) << x << "," << y;
}

TEST_F(DrawPassTest, AnAtlasSpriteComesOutUprightFromItsOwnRectangle) {
    // A 4x4 atlas: the sprite is its top-right 2x2 cell, red on top of blue; everything else green.
    auto atlas = std::make_shared<Texture2D>(4, 4);
    // Row 3 is the top of the texture, so within the sprite's cell y = 3 is red and y = 2 is blue.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            atlas->SetPixel(x, y, x < 2 || y < 2 ? kGreen : y == 3 ? kRed : kBlue);
    // Point filtering keeps neighbouring texels from mixing, which the exact colour comparisons
    // rely on.
    atlas->SetFilterMode(FilterMode::Point);
    // The image covers y 20..80 with its middle at 50, so y 70 falls in the red half and y 30 in
    // the blue one.
    auto* image = Element<Image>(Canvas(), {20, 20, 80, 60});
    image->SetSprite(Sprite::Create(atlas, {2, 2, 2, 2}, {0.5f, 0.5f}));
    frame.Render(kBlack);
    EXPECT_EQ(frame.Pixel(60, 70), kRed);  // upper half
    EXPECT_EQ(frame.Pixel(60, 30), kBlue); // lower half
    // The grid runs from two pixels inside the lower left corner to x 99 and y 78, so it also
    // samples close to all four edges, where texture coordinates slightly too wide would let the
    // green in.
    for (int x = 22; x < 100; x += 7)
        for (int y = 22; y < 80; y += 7)
            EXPECT_NE(frame.Pixel(x, y), kGreen) << "the atlas around the sprite shows at " << x << "," << y;
}

// PNG stores its top row first, while frame and texture count y from the bottom. Turning the rows
// over on just one side, in saving or in loading, would swap the two colours checked at the end.
TEST_F(DrawPassTest, APngScreenshotIsTheFrameTopRowFirst) {
    Flat(Canvas(), {0, 50, 200, 50}, {1, 0, 0, 1}); // the upper half of the screen
    frame.Render(kBlack);
    testing_support::TempDir dir;
    std::string error;
    ASSERT_TRUE(frame.SavePng(dir.path() / "shot.png", &error)) << error;
    auto bytes = ReadFileBytes(dir.path() / "shot.png");
    ASSERT_TRUE(bytes);
    // The texture starts at 1 by 1 and takes its size from the decoded picture.
    Texture2D decoded(1, 1);
    ASSERT_TRUE(decoded.LoadImage(*bytes));
    EXPECT_EQ(decoded.width(), 200);
    EXPECT_EQ(decoded.GetPixel(100, 90), kRed);
    EXPECT_EQ(decoded.GetPixel(100, 10), kBlack);
}

TEST_F(DrawPassTest, ASlicedSpriteKeepsItsCornersAndStretchesItsCentre) {
    // 9x9: red 3x3 corners, green edges, a blue centre; three-pixel borders, 30 pixels a unit, so with the
    // canvas's 100 reference pixels a border is 10 units wide.
    auto texture = std::make_shared<Texture2D>(9, 9);
    // Maps 0..2 to 0, 3..5 to 1 and 6..8 to 2: the first border, the middle and the second border.
    auto band = [](int v) { return v < 3 ? 0 : v < 6 ? 1 : 2; };
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool midX = band(x) == 1, midY = band(y) == 1;
            texture->SetPixel(x, y, midX && midY ? kBlue : midX || midY ? kGreen : kRed);
        }
    texture->SetFilterMode(FilterMode::Point);
    auto sprite = Sprite::Create(texture, {0, 0, 9, 9}, {0.5f, 0.5f}, 30);
    // The border on the sprite is all that asks for slicing here; nothing is set on the image.
    sprite->SetBorder({3, 3, 3, 3});
    // The image covers x 20..180, y 10..90. Less the 10-unit borders, the centre is x 30..170, y
    // 20..80.
    Element<Image>(Canvas(), {20, 10, 160, 80})->SetSprite(sprite);
    frame.Render(kBlack);
    EXPECT_EQ(frame.Pixel(25, 15), kRed);    // bottom-left corner
    EXPECT_EQ(frame.Pixel(175, 85), kRed);   // top-right corner
    EXPECT_EQ(frame.Pixel(100, 15), kGreen); // bottom edge
    EXPECT_EQ(frame.Pixel(25, 50), kGreen);  // left edge
    // Under plain stretching a third of the texture would be about 53 units wide and 27 high, and
    // (40, 30) would still be in the red corner.
    EXPECT_EQ(frame.Pixel(40, 30), kBlue);   // the centre reaches the borders
    EXPECT_EQ(frame.Pixel(160, 70), kBlue);
}

// White text on black lets the red channel stand for ink. The whole frame is scanned, so a glyph
// that spills over any side of the box is counted, even if it is only a faint edge pixel.
TEST_F(DrawPassTest, TextPutsInkInsideItsRectangleOnly) {
    const Rect box{30, 20, 90, 60};
    auto* text = Element<Text>(Canvas(), box);
    text->SetText("Dress up the doll with a hat and a very long scarf");
    text->SetFontSize(16);
    text->SetColor({1, 1, 1, 1});
    frame.Render(kBlack);
    int inside = 0, outside = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const bool ink = frame.Pixel(x, y).r > 0;
            const bool in = x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
            (in ? inside : outside) += ink ? 1 : 0;
        }
    // The threshold is a loose lower bound within the box's 5400 pixels, so it doesn't depend on
    // exact glyph shapes.
    EXPECT_GT(inside, 200) << "the text wraps onto several lines of glyphs";
    EXPECT_EQ(outside, 0);
}

// Half red over blue gives 127.5 in both channels, hence the comparison with a tolerance. The
// point (10, 10) lies outside the red element and must keep the pure blue.
TEST_F(DrawPassTest, ACanvasGroupAtHalfAlphaBlendsItsElementsWithWhatIsBelow) {
    auto* canvas = Canvas();
    Flat(canvas, {0, 0, 200, 100}, {0, 0, 1, 1});
    auto* group = SceneObject::Create("Group");
    group->SetParent(canvas, false);
    // Called for its effect on the group object; the returned transform isn't needed.
    RequireRectTransform(*group);
    group->AddComponent<CanvasGroup>()->SetAlpha(0.5f);
    Flat(group, {50, 25, 100, 50}, {1, 0, 0, 1});
    frame.Render(kBlack);
    EXPECT_TRUE(Near(frame.Pixel(100, 50), {128, 0, 127, 255})) << int(frame.Pixel(100, 50).r);
    EXPECT_EQ(frame.Pixel(10, 10), kBlue);
}

// The canvas with the higher order is created first, so drawing in creation order would put green
// over red at x 75, where the two overlap. At x 175 green and blue share a canvas and the later
// sibling wins.
TEST_F(DrawPassTest, SortingOrderDecidesOverlapAndHierarchyOrderBreaksTies) {
    auto* front = Canvas(5);
    auto* back = Canvas(1); // later in the hierarchy, but sorted below
    Flat(front, {0, 0, 100, 100}, {1, 0, 0, 1});
    Flat(back, {50, 0, 150, 100}, {0, 1, 0, 1});
    Flat(back, {150, 0, 50, 100}, {0, 0, 1, 1}); // a later sibling: over the green one
    frame.Render(kBlack);
    EXPECT_EQ(frame.Pixel(75, 50), kRed);
    EXPECT_EQ(frame.Pixel(120, 50), kGreen);
    EXPECT_EQ(frame.Pixel(175, 50), kBlue);
}

TEST_F(DrawPassTest, AButtonTintsItsGraphicWhilePressed) {
    auto* canvas = Canvas();
    // Added to the canvas so that the injected pointer can find the image under it.
    canvas->AddComponent<GraphicRaycaster>();
    auto* image = Flat(canvas, {50, 25, 100, 50}, {1, 1, 1, 1});
    auto* button = image->gameObject().AddComponent<Button>();
    button->colors.pressedColor = {0.5f, 0.5f, 0.5f, 1};
    EXPECT_EQ(Draw(100, 50), kWhite);
    // An injected event is queued; the frame that follows handles it and changes the button's
    // state.
    EventSystem::Current().InjectPointerDown({100, 50});
    eng().RunFrame();
    EXPECT_TRUE(Near(Draw(100, 50), {128, 128, 128, 255}));
    EventSystem::Current().InjectPointerUp({100, 50});
    eng().RunFrame();
    EXPECT_EQ(Draw(100, 50), kWhite);
    // No frame runs before the next draw, so the tint has to follow this flag when drawing.
    button->interactable = false;
    EXPECT_TRUE(Near(Draw(100, 50), {99, 99, 99, 255})) << "the disabled colour, at half alpha over black";
}

// The two texels are stretched over 200 pixels: red covers x 0..100 and blue the rest. After the
// pixel changes, SetTexture isn't called again, so the drawing side must notice the change in the
// texture itself.
TEST_F(DrawPassTest, ARawImageShowsItsWholeTexture) {
    auto texture = std::make_shared<Texture2D>(2, 1);
    texture->SetPixel(0, 0, kRed);
    texture->SetPixel(1, 0, kBlue);
    texture->SetFilterMode(FilterMode::Point);
    Element<RawImage>(Canvas(), {0, 0, 200, 100})->SetTexture(texture);
    EXPECT_EQ(Draw(20, 50), kRed);
    EXPECT_EQ(Draw(180, 50), kBlue);
    texture->SetPixel(1, 0, kGreen); // changed pixels are drawn the next frame
    EXPECT_EQ(Draw(180, 50), kGreen);
}

TEST_F(DrawPassTest, SpriteRenderersAreSeenThroughTheCameraBelowOverlayCanvases) {
    auto* cameraObject = SceneObject::Create("Main Camera");
    cameraObject->AddComponent<Camera>()->orthographicSize = 5; // 10 units tall: 10 pixels a unit
    // The camera stands back from the sprite's plane at z 0, so that the sprite lies in front of
    // it.
    cameraObject->transform().SetPosition({0, 0, -10});
    auto texture = std::make_shared<Texture2D>(1, 1);
    texture->SetPixel(0, 0, kGreen);
    auto* sprite = SceneObject::Create("Sprite");
    sprite->transform().SetPosition({2, 0, 0});
    // One texel at 0.25 pixels a unit makes the sprite 1 / 0.25 = 4 units wide.
    sprite->AddComponent<SpriteRenderer>()->SetSprite(Sprite::Create(texture, {0, 0, 1, 1}, {0.5f, 0.5f}, 0.25f));
    // 4 units wide, centred 2 units right of the middle: pixels 100..140 across, 30..70 up.
    EXPECT_EQ(Draw(120, 50), kGreen);
    EXPECT_EQ(Draw(95, 50), kBlack);
    EXPECT_EQ(Draw(145, 50), kBlack);
    // The element covers the sprite's pixel at x 120. Red there shows that the canvas is drawn
    // after what the camera sees, although it has no camera of its own.
    Flat(Canvas(), {110, 0, 100, 100}, {1, 0, 0, 1});
    EXPECT_EQ(Draw(120, 50), kRed);
}

// The twelve indices describe four triangles. The two of the second quad have all corners at one
// point and no area, so the draw list must hold 2.
TEST_F(DrawPassTest, MeshesOfGraphicsDrawTheirTrianglesAndSkipDegenerateOnes) {
    auto* image = Flat(Canvas(), {0, 0, 200, 100}, {1, 1, 1, 1});
    auto mesh = std::make_shared<Mesh>();
    // Two quads, one of them parked at a point as free particle slots are.
    mesh->SetVertices({{10, 10, 0}, {10, 30, 0}, {30, 30, 0}, {30, 10, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    mesh->SetColors(std::vector<Color32>(8, kBlue));
    mesh->SetTriangles({2, 1, 0, 0, 3, 2, 6, 5, 4, 4, 7, 6});
    // The mesh is placed relative to the image's pivot, which is the screen's bottom-left corner
    // here, so vertices 10..30 are pixels 10..30.
    image->gameObject().AddComponent<CanvasRenderer>()->SetMesh(mesh);
    frame.Render(kBlack);
    EXPECT_EQ(frame.drawList().triangleCount(), 2u);
    EXPECT_EQ(frame.Pixel(20, 20), kBlue);
    EXPECT_EQ(frame.Pixel(40, 40), kBlack) << "the mesh replaces the image's own quad";
}

} // namespace
