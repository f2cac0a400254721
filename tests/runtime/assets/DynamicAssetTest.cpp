/*
 * Exercises a component that turns a path into a picture on a UI image, a sprite renderer or a
 * material. The fixture writes PNGs of different widths into the streaming root, so the width of
 * the sprite on show tells which file it came from. Loading takes frames: a test sets a path, then
 * runs the engine until the picture, the record or a callback turns up. Several tests also compare
 * LoadStarts() to prove that a step shared a load, put it off or needed none.
 */
#include "runtime/assets/DynamicAsset.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/media/Material.h"
#include "engine/ui/Image.h"
#include "engine/ui/SpriteRenderer.h"
#include "runtime/Components.h"
#include "tests/runtime/assets/ResourceFixture.h"

using namespace resident;
using testing_support::Bytes;
using testing_support::RunUntilReal;
using testing_support::WriteBytes;

namespace {

class DynamicAssetTest : public testing_support::ResourceTest {
protected:
    DynamicAssetTest() {
        // a.png is 4 wide and b.png 6, which is what Showing() tells apart. The 8x8 sheet is cut
        // by its XML into two 4x8 halves.
        WriteBytes(streaming() / "ui/a.png", Png(4, 4));
        WriteBytes(streaming() / "ui/b.png", Png(6, 6));
        WriteBytes(streaming() / "ui/sheet.png", Png(8, 8));
        WriteBytes(streaming() / "ui/sheet.xml", Bytes(R"(<TextureAtlas>
            <SubTexture name="left" x="0" y="0" width="4" height="8"/>
            <SubTexture name="right" x="4" y="0" width="4" height="8"/></TextureAtlas>)"));
    }
    // A component beside a UI image; shown() is what the image shows.
    DynamicAsset* WithImage(const std::string& name = "Picture") {
        auto* object = engine::SceneObject::Create(name);
        // Repointed by each call, so after two calls shown() and Showing() follow the newer object
        // alone. The image is added before the DynamicAsset, and the first test expects the
        // placeholder on it without running a frame.
        image_ = object->AddComponent<engine::Image>();
        return object->AddComponent<DynamicAsset>();
    }
    const std::shared_ptr<engine::Sprite>& shown() const { return image_->sprite(); }
    // An image may have no sprite, hence the null test first. Widths are small whole numbers, so
    // comparing floats for equality holds.
    bool Showing(int width) const { return shown() && shown()->rect().width == static_cast<float>(width); }

    engine::Image* image_ = nullptr;
};

TEST_F(DynamicAssetTest, AnImageStartsWithTheTransparentPlaceholder) {
    auto* dynamic = WithImage();
    const auto& placeholder = DynamicAsset::transparentSprite();
    EXPECT_EQ(shown(), placeholder);
    EXPECT_EQ(placeholder->rect(), (engine::Rect{0, 0, 2, 2}));
    EXPECT_EQ(placeholder->pivot(), (engine::Vector2{0, 0}));
    EXPECT_EQ(placeholder->texture()->GetPixel(1, 1), (engine::Color32{255, 255, 255, 0}));

    dynamic->url("ui/a.png");
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return Showing(4); }));
    // Clearing the path brings the placeholder back inside the call; no frame runs before the
    // check.
    dynamic->url("");
    EXPECT_EQ(shown(), placeholder);
}

TEST_F(DynamicAssetTest, APathSetTwiceLoadsOnceAndShowsWhenLoaded) {
    auto* dynamic = WithImage();
    int inited = 0;
    auto sub = dynamic->onInited.Subscribe([&] { ++inited; });
    dynamic->url("ui/a.png"); // autoLoad off: loads at once, before the start
    dynamic->url("ui/a.png");
    // The second call finds the same path already on its way and starts nothing.
    EXPECT_EQ(LoadStarts(), 1);
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return inited == 1; }));
    EXPECT_TRUE(Showing(4));
    // The component holds the very record in the manager's cache, not one of its own.
    EXPECT_EQ(dynamic->asset(), res()->GetAsset("ui/a.png", ResManager::AssetPath::StreamingAssets));
    EXPECT_EQ(LoadStarts(), 1);
}

TEST_F(DynamicAssetTest, WithAutoLoadAPathSetBeforeTheStartLoadsAtTheStart) {
    auto* dynamic = WithImage();
    dynamic->autoLoad = true;
    dynamic->url("ui/a.png");
    // With autoLoad on, setting the path only stores it. The load begins once frames run and the
    // component starts.
    EXPECT_EQ(LoadStarts(), 0);
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return Showing(4); }));
    EXPECT_EQ(LoadStarts(), 1);
}

TEST_F(DynamicAssetTest, APathChangedWhileLoadingShowsOnlyTheLastOne) {
    auto* dynamic = WithImage();
    std::vector<int> shownWidths;
    // Notes the width on show at the moment of each onInited, so a stale picture would leave its
    // own entry in the list.
    auto sub = dynamic->onInited.Subscribe([&] { shownWidths.push_back(static_cast<int>(shown()->rect().width)); });
    dynamic->url("ui/a.png");
    dynamic->url("ui/b.png");
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return !shownWidths.empty(); }));
    // The extra frames give a late answer for a.png time to arrive. If it were shown or announced,
    // the list would hold a 4 beside the 6.
    eng().RunFrames(5);
    EXPECT_EQ(shownWidths, std::vector<int>{6});
    EXPECT_TRUE(Showing(6));
}

TEST_F(DynamicAssetTest, AnAtlasShowsTheNamedFrameAndSwitchesFramesWithoutLoading) {
    auto* dynamic = WithImage();
    const auto placeholder = shown();
    dynamic->frameName("nope");
    dynamic->url("ui/sheet.xml");
    // Waits for the record, since with an unknown frame name the image gives no sign that loading
    // has ended.
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return dynamic->asset() != nullptr; }));
    EXPECT_EQ(shown(), placeholder); // unknown frame: nothing changes
    dynamic->frameName("right");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->name(), "right");
    dynamic->frameName("left");
    EXPECT_EQ(shown()->name(), "left");
    // One start covers the atlas and both frame switches: the frames come from the record already
    // held.
    EXPECT_EQ(LoadStarts(), 1);
    dynamic->frameName("");
    EXPECT_EQ(shown(), placeholder);
}

TEST_F(DynamicAssetTest, ASpriteRendererOrAMaterialCanShowTheImage) {
    auto* object = engine::SceneObject::Create("Scenery");
    auto* renderer = object->AddComponent<engine::SpriteRenderer>();
    auto* dynamic = object->AddComponent<DynamicAsset>();
    dynamic->url("ui/a.png");
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return renderer->sprite() != nullptr; }));
    dynamic->url("");
    // Unlike a UI image, a sprite renderer is left with no sprite, not with the placeholder.
    EXPECT_FALSE(renderer->sprite());

    auto* painted = engine::SceneObject::Create("Painted")->AddComponent<DynamicAsset>();
    painted->replaceMatTexture = true;
    // restoreOnDisable puts prevTex back into the slot named by nameId when the component is
    // disabled. The test sets prevTex by hand, so the restored texture is known.
    painted->restoreOnDisable = true;
    painted->material = std::make_shared<engine::Material>();
    painted->prevTex = std::make_shared<engine::Texture2D>(1, 1);
    painted->nameId = "_Detail";
    painted->url("ui/b.png");
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return painted->material->GetTexture("_Detail") != nullptr; }));
    EXPECT_EQ(painted->material->GetTexture("_Detail"), painted->asset()->texture);
    painted->SetEnabled(false);
    EXPECT_EQ(painted->material->GetTexture("_Detail"), painted->prevTex);
}

TEST_F(DynamicAssetTest, ComponentsOnOnePathShareItsRecordAndAReleaseReachesThemAll) {
    auto* first = WithImage("First");
    auto* second = WithImage("Second");
    // Only the first component asks for disposal, yet both hold one record, so destroying the
    // first releases the texture the second is using too.
    first->autoDisposeAsset = true;
    first->url("ui/a.png");
    second->url("ui/a.png");
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return first->asset() && second->asset(); }));
    EXPECT_EQ(first->asset(), second->asset());
    // Held separately so that it can still be asked whether it was destroyed after the record is
    // released.
    auto texture = second->asset()->texture;
    engine::Object::Destroy(&first->gameObject());
    eng().RunFrame();
    EXPECT_TRUE(texture->IsDestroyed());
    EXPECT_FALSE(res()->GetAsset("ui/a.png", ResManager::AssetPath::StreamingAssets));

    auto* kept = WithImage("Kept");
    kept->autoDisposeAsset = true;
    // cacheAsset marks the loaded record as cached, and that outweighs autoDisposeAsset: the
    // texture outlives its component.
    kept->cacheAsset = true;
    kept->url("ui/b.png");
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return kept->asset() != nullptr; }));
    EXPECT_TRUE(kept->asset()->cached);
    auto record = kept->asset();
    engine::Object::Destroy(&kept->gameObject());
    eng().RunFrame();
    EXPECT_FALSE(record->texture->IsDestroyed());
}

TEST_F(DynamicAssetTest, InitLoadsEachPathOnceAndShowsEveryComponentTogether) {
    std::vector<engine::Ref<DynamicAsset>> components{WithImage("A"), WithImage("B"), WithImage("C"),
                                                      WithImage("Empty")};
    int inited = 0;
    std::vector<float> progress;
    // Paths set by a scene: stored without loading.
    for (auto [i, path] : {std::pair{0, "ui/a.png"}, {1, "ui/b.png"}, {2, "ui/a.png"}}) {
        // Must come before the path: with autoLoad off, url() would load at once and leave Init
        // less to do.
        components[i]->autoLoad = true;
        components[i]->url(path);
    }
    DynamicAsset::Init(
        components, [&] { ++inited; }, [&](float p) { progress.push_back(p); });
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return inited > 0; }));
    // Runs on for a few frames to catch a second call of the finishing callback.
    eng().RunFrames(3);
    EXPECT_EQ(inited, 1);
    // Progress counts distinct paths, not components: three components name two paths, giving 1/2
    // and 2/2. The component without a path is not counted.
    EXPECT_EQ(progress, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(components[0]->asset(), components[2]->asset());
    ASSERT_TRUE(components[1]->asset());
    EXPECT_FALSE(components[3]->asset());

    bool called = false;
    DynamicAsset::Init(
        {components[3]}, [&] { called = true; }, [&](float) { called = true; });
    eng().RunFrames(3);
    // With no path among the components neither callback runs, so a caller cannot count on Init to
    // report completion for such a list.
    EXPECT_FALSE(called);
}

TEST_F(DynamicAssetTest, TemplatesNameTheComponentBesideTheUiTypes) {
    RegisterComponents(eng().Components());
    auto t = engine::Template::Parse(R"({"name": "Banner", "components": [{"type": "Image"},
        {"type": "DynamicAsset", "url": "ui/b.png", "autoLoad": true}]})");
    ASSERT_TRUE(t);
    auto* object = t->Instantiate();
    auto* image = object->GetComponent<engine::Image>();
    ASSERT_NE(image, nullptr);
    // The placeholder is there straight after Instantiate, although the template already gives a
    // path.
    EXPECT_EQ(image->sprite(), DynamicAsset::transparentSprite());
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return image->sprite() && image->sprite()->rect().width == 6; }));
}

TEST_F(DynamicAssetTest, TheSearchPathIsStrippedFromAStoredPath) {
    res()->searchPath = "hd/";
    WriteBytes(streaming() / "hd/ui/a.png", Png(5, 5));
    auto* dynamic = WithImage();
    dynamic->url("hd/ui/a.png");
    // The prefix is taken off when stored and put back when loading, so hd/ui/a.png is read and
    // not hd/hd/ui/a.png. Width 5 proves it, as ui/a.png without the prefix is 4 wide.
    EXPECT_EQ(dynamic->url(), "ui/a.png");
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return Showing(5); }));
}

} // namespace
