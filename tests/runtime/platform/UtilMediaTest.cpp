/*
 * Checks how Util copies, saves and loads images, picks the Chinese font and switches visual
 * components on and off. The fixture supplies render textures whose colours tell where each pixel
 * came from, and a decoder that reads saved files back, so a test can write through Util and
 * compare what reached the disk. Inputs are placed in the streaming or data folder first and then
 * asked for by relative path. Refusals show as null results, absent files or error messages
 * counted in log_.
 */
#include "runtime/platform/Util.h"

#include "engine/core/SceneObject.h"
#include "engine/media/Font.h"
#include "engine/media/RenderTexture.h"
#include "engine/media/Texture2D.h"
#include "engine/ui/Image.h"
#include "engine/ui/SpriteRenderer.h"
#include "runtime/assets/AssetBundleManager.h"
#include "tests/common/BundleFixtures.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/MediaFixtures.h"

using namespace resident;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

namespace {

class UtilMediaTest : public testing_support::EngineTest {
protected:
    fs::path streaming() const { return packageDir() / "StreamingAssets"; }
    // A render texture whose pixel (x, y) has red x and green y.
    static std::shared_ptr<engine::RenderTexture> Gradient(int w, int h) {
        // Rows are stored one after another, so pixel (x, y) sits at y * w + x. Coordinates are
        // narrowed to a byte, so beyond 256 pixels a side the colours would repeat and no longer
        // identify a position.
        auto rt = std::make_shared<engine::RenderTexture>(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                rt->pixels()[static_cast<std::size_t>(y * w + x)] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                                                     0, 255};
        return rt;
    }
    static std::shared_ptr<engine::Texture2D> Decode(const fs::path& file) {
        // The 2 by 2 size is only a start: LoadImage takes the size from the file. A file it
        // cannot decode gives null here.
        auto texture = std::make_shared<engine::Texture2D>(2, 2);
        return texture->LoadImage(ReadBytes(file)) ? texture : nullptr;
    }
};

TEST_F(UtilMediaTest, ARenderTextureRectangleIsCopiedToTheNewTexturesOrigin) {
    // Fractions in the rectangle are cut off, not rounded: 2.7 and 3.9 become x 2 and width 3.
    // Target pixel (0, 0) therefore comes from source (2, 1), and target (2, 1) from source (4,
    // 2).
    auto texture = Util::RenderTextureToTexture2D(Gradient(8, 4), {2.7f, 1, 3.9f, 2});
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 3);
    EXPECT_EQ(texture->height(), 2);
    EXPECT_EQ(texture->GetPixel(0, 0), (engine::Color32{2, 1, 0, 255}));
    EXPECT_EQ(texture->GetPixel(2, 1), (engine::Color32{4, 2, 0, 255}));
    EXPECT_FALSE(Util::RenderTextureToTexture2D(nullptr, {0, 0, 1, 1}));
    // Starting at 2 with size 4, the rectangle would reach 6 in a texture of 4, so it is refused
    // whole rather than clipped.
    EXPECT_FALSE(Util::RenderTextureToTexture2D(Gradient(4, 4), {2, 2, 4, 4}));
    EXPECT_EQ(log_.Messages(engine::LogType::Error).size(), 1u);
}

TEST_F(UtilMediaTest, TexturesAreSavedAsPngFilesAndAnUnreadableOneIsNot) {
    // The test does not make shots/a itself, so saving has to create the missing folders.
    const fs::path rtFile = dataDir() / "shots/a/screen.png";
    Util::SaveRenderTexture(rtFile.string(), Gradient(5, 3));
    auto saved = Decode(rtFile);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->width(), 5);
    EXPECT_EQ(saved->GetPixel(4, 2), (engine::Color32{4, 2, 0, 255}));

    auto texture = Util::RenderTextureToTexture2D(Gradient(2, 2), {0, 0, 2, 2});
    const fs::path file = dataDir() / "t.png";
    Util::SaveTexture2D(file.string(), texture);
    ASSERT_TRUE(Decode(file));
    EXPECT_EQ(Decode(file)->GetPixel(1, 1), (engine::Color32{1, 1, 0, 255}));

    // Apply(true) gives up the readable pixels; saving then logs an error and must leave no file
    // behind.
    texture->Apply(true);
    Util::SaveTexture2D((dataDir() / "locked.png").string(), texture);
    EXPECT_FALSE(fs::exists(dataDir() / "locked.png"));
    EXPECT_EQ(log_.Messages(engine::LogType::Error).size(), 1u);
    Util::SaveTexture2D((dataDir() / "none.png").string(), nullptr);
    Util::SaveRenderTexture((dataDir() / "none.png").string(), nullptr);
    EXPECT_FALSE(fs::exists(dataDir() / "none.png"));
}

TEST_F(UtilMediaTest, LoadTexture2DPrefersThePersistentCopyAndFailsOnWhatIsNoImage) {
    auto red = [](int, int) { return engine::Color32{255, 0, 0, 255}; };
    WriteBytes(streaming() / "pics/a.png", testing_support::MakePng(4, 4, red));
    // The two copies differ in size, so a width of 6 proves that the data folder won over the
    // streaming folder.
    WriteBytes(dataDir() / "pics/a.png", testing_support::MakePng(6, 2, red));
    WriteBytes(streaming() / "pics/b.jpg", testing_support::MakeJpeg(8, 8, red));
    auto png = testing_support::MakePng(16, 16, red);
    // A PNG signature and header chunk take 33 bytes together, so 30 bytes end inside the header.
    WriteBytes(streaming() / "pics/cut.png", {png.begin(), png.begin() + 30});

    auto a = Util::LoadTexture2D("pics/a.png", false);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width(), 6);
    EXPECT_TRUE(a->isReadable());
    auto b = Util::LoadTexture2D("pics/b.jpg", true);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->width(), 8);
    EXPECT_FALSE(b->isReadable());
    EXPECT_FALSE(Util::LoadTexture2D("pics/none.png", false));
    EXPECT_FALSE(Util::LoadTexture2D("pics/cut.png", false));
}

TEST_F(UtilMediaTest, TheChineseFontComesFromItsBundleOnceLoaded) {
    EXPECT_EQ(Util::GetDefaultFont()->name(), "Arial.ttf");
    testing_support::BuildBundles(
        streaming(), "mainapp",
        {{"mainapp_font.bndl",
          {},
          {{"cn.ttf", engine::EntryType::Font, {0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, "chineseFont"}}}});
    // Callers get the default font at once instead of waiting, and have to ask again later to
    // receive the real one.
    EXPECT_EQ(Util::GetChineseFont(), Util::GetDefaultFont()); // and the load has started
    ASSERT_TRUE(eng().RunUntil(
        [] { return AssetBundleManager::Instance()->GetAssetBundle("mainapp/mainapp_font.bndl") != nullptr; }, 10));
    auto font = Util::GetChineseFont();
    ASSERT_TRUE(font);
    // The font's name is the last field of the bundle entry, not the entry's own name cn.ttf.
    EXPECT_EQ(font->name(), "chineseFont");
    EXPECT_EQ(Util::GetChineseFont(), font);

    // Released with its bundle, the font is looked for again.
    AssetBundleManager::Instance()->DisposeAll();
    EXPECT_EQ(Util::GetChineseFont(), Util::GetDefaultFont());
}

TEST_F(UtilMediaTest, EnableSwitchesRenderersAndUiGraphics) {
    auto* object = engine::SceneObject::Create("Thing");
    auto* renderer = object->AddComponent<engine::SpriteRenderer>();
    auto* image = object->AddComponent<engine::Image>();
    Util::Enable(renderer, false);
    Util::Enable(image, false);
    EXPECT_FALSE(renderer->enabled());
    EXPECT_FALSE(image->enabled());
    Util::Enable(renderer, true);
    EXPECT_TRUE(renderer->enabled());
    // A bare nullptr has no component type to choose an overload by, hence the cast. The call only
    // has to return without touching the pointer.
    Util::Enable(static_cast<engine::SpriteRenderer*>(nullptr), true);
}

} // namespace
