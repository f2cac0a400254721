/*
 * Fills a Resources folder with generated media and loads it by name, both synchronously and
 * through requests that finish while frames run. The two ways share one cache, so the tests
 * compare pointers to prove that a name gives the same object until it is unloaded. Unloading is
 * covered in both forms: destroying one given asset, and dropping those that nothing else holds.
 */
#include "engine/bundle/Resources.h"
#include "engine/bundle/TemplateAsset.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/SceneObject.h"
#include "engine/media/AudioClip.h"
#include "engine/media/Font.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/MediaFixtures.h"

#include <chrono>
#include <thread>

using namespace engine;
using testing_support::Bytes;
using testing_support::WriteBytes;

namespace {

constexpr Color32 kGreen{0, 255, 0, 255};

// Workers decode in real time while virtual frames spin: the wait is bounded by wall time, not frames.
bool RunUntilDone(Engine& engine, const std::function<bool()>& done) {
    // The steady clock isn't affected by changes to the system time, so the 20 seconds are a true
    // upper limit for a load that never finishes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < until) {
        engine.RunFrame();
        std::this_thread::yield();
    }
    // Asks once more, so a load that completed in the last frame before the limit still counts as
    // done.
    return done();
}

class ResourcesTest : public testing_support::EngineTest {
protected:
    // Writes the files before a test body runs, so the first load finds them. icons.png is 20 x 10
    // and its sheet cuts it into two 10 x 10 sprites; bg.png and photo.jpg have no sheet.
    // broken.png has a known extension but content that can't be decoded.
    ResourcesTest() {
        Put("ui/bg.png", testing_support::MakePng(4, 4, [](int, int) { return kGreen; }));
        Put("ui/icons.png", testing_support::MakePng(20, 10, [](int, int) { return kGreen; }));
        Put("ui/icons.sheet.json", Bytes(R"({"sprites": [{"name": "a", "x": 0, "y": 0, "width": 10, "height": 10},
                                                         {"name": "b", "x": 10, "y": 0, "width": 10, "height": 10}]})"));
        Put("ui/photo.jpg", testing_support::MakeJpeg(6, 6, [](int, int) { return kGreen; }));
        Put("sounds/click.wav", testing_support::MakeWav({.sampleRate = 8000, .frames = 800}));
        Put("config.txt", Bytes("a=1"));
        Put("vitialCanvas.json", Bytes(R"({"name": "vitialCanvas"})"));
        Put("Fonts/round.ttf", {0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
        Put("broken.png", Bytes("not a png"));
    }
    // The name is relative to the Resources folder and includes the extension, unlike most names
    // the tests load by.
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteBytes(packageDir() / "Resources" / name, bytes);
    }
    Resources& res() { return Resources::Current(); }
};

TEST_F(ResourcesTest, LoadsByNameWithOrWithoutTheExtension) {
    auto bg = res().Load<Texture2D>("ui/bg");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->width(), 4);
    EXPECT_EQ(bg->GetPixel(0, 0), kGreen);
    // Compares shared pointers, so this checks that the second load returns the cached object and
    // not an equal copy.
    EXPECT_EQ(res().Load<Texture2D>("ui/bg"), bg);
    EXPECT_EQ(res().Load<Texture2D>("ui/bg.png")->GetPixel(3, 3), kGreen); // the same file by its other name
    // Only the size is checked here: JPEG is lossy, so its pixels needn't be exactly kGreen.
    EXPECT_EQ(res().Load<Texture2D>("ui/photo")->width(), 6);
    // 800 frames at 8000 per second last 0.1 seconds.
    EXPECT_DOUBLE_EQ(res().Load<AudioClip>("sounds/click")->length(), 0.1);
    EXPECT_EQ(res().Load<TextAsset>("config")->text(), "a=1");
    EXPECT_EQ(res().Load<TemplateAsset>("vitialCanvas")->value()->name(), "vitialCanvas");
    EXPECT_EQ(res().Load<Font>("Fonts/round")->data().size(), 12u);
    EXPECT_FALSE(res().Load<Texture2D>("ui/none"));
    EXPECT_FALSE(res().Load<AudioClip>("ui/bg")); // the name is there, the type is not
}

TEST_F(ResourcesTest, SpritesComeFromASheetBesideTheTextureOrCoverTheWholeTexture) {
    auto sheet = res().LoadAllSprites("ui/icons");
    // The sprites keep the order of the sheet file, so index 1 is "b", whose rectangle starts at x
    // = 10.
    ASSERT_EQ(sheet.size(), 2u);
    EXPECT_EQ(sheet[1]->name(), "b");
    EXPECT_EQ(sheet[1]->rect(), (Rect{10, 0, 10, 10}));
    EXPECT_EQ(sheet[0]->texture(), res().Load<Texture2D>("ui/icons"));
    auto whole = res().Load<Sprite>("ui/bg");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->rect(), (Rect{0, 0, 4, 4}));
    // The vectors compare by pointer, so the sprite that covers the whole texture must be the same
    // cached object in both calls.
    EXPECT_EQ(res().LoadAllSprites("ui/bg"), std::vector<std::shared_ptr<Sprite>>{whole});
}

TEST_F(ResourcesTest, NamesCannotLeaveTheResourcesFolder) {
    // This file really exists beside the Resources folder, so "../secret" would find it if the
    // name were simply appended to the path. The refusal must come from the name, not from a
    // missing file.
    WriteBytes(packageDir() / "secret.txt", Bytes("private"));
    WriteBytes(packageDir() / "Resources" / "ui" / "inner.txt", Bytes("inner"));
    for (const char* name : {"../secret", "ui/../../secret", "/etc/hostname", "..\\secret", ""})
        EXPECT_FALSE(res().Load<TextAsset>(name)) << name;
    EXPECT_TRUE(res().Load<TextAsset>("ui/inner")); // names with folders are fine
    // A refused name is answered at once: the request is done before a frame has run, with a null
    // asset.
    auto request = res().LoadAsync<TextAsset>("../secret");
    EXPECT_TRUE(request->isDone());
    EXPECT_FALSE(request->asset());
}

TEST_F(ResourcesTest, AsyncLoadsCompleteOnTheMainThreadWithTheCachedObject) {
    auto request = res().LoadAsync<Texture2D>("ui/bg");
    // Even for a small file the request can't be done yet, since completion needs a frame and none
    // has run.
    EXPECT_TRUE(request->IsWaiting());
    ASSERT_TRUE(RunUntilDone(eng(), [&] { return request->isDone(); }));
    auto tex = request->Get<Texture2D>();
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), 4);
    EXPECT_EQ(res().Load<Texture2D>("ui/bg"), tex);

    auto cached = res().LoadAsync<Texture2D>("ui/bg"); // loaded already: answers at once
    EXPECT_TRUE(cached->isDone());
    EXPECT_EQ(cached->Get<Texture2D>(), tex);

    auto sprite = res().LoadAsync<Sprite>("ui/icons");
    ASSERT_TRUE(RunUntilDone(eng(), [&] { return sprite->isDone(); }));
    // A request for one sprite of a texture with a sheet gives the sheet's first sprite.
    EXPECT_EQ(sprite->Get<Sprite>()->name(), "a");
}

TEST_F(ResourcesTest, AsyncFailuresAnswerNullAndSayWhy) {
    // One file exists but can't be decoded, the other doesn't exist at all. Both requests must
    // still complete, or a routine waiting for them would never go on.
    auto broken = res().LoadAsync<Texture2D>("broken");
    auto missing = res().LoadAsync<AudioClip>("sounds/none");
    ASSERT_TRUE(RunUntilDone(eng(), [&] { return broken->isDone() && missing->isDone(); }));
    EXPECT_FALSE(broken->asset());
    EXPECT_FALSE(missing->asset());
    EXPECT_TRUE(log_.Contains("Resources: texture 'broken' couldn't be decoded"));
}

// A routine that waits for a request as a wait object.
class Loader : public Behaviour {
public:
    std::shared_ptr<AudioClip> clip;
    bool finished = false;
    void Start() override { StartRoutine(Load()); }

private:
    Routine Load() {
        // The local shared pointer lives in the coroutine's frame and so keeps the request alive
        // while the routine is suspended.
        auto request = Resources::Current().LoadAsync<AudioClip>("sounds/click");
        co_await *request;
        // The clip is stored before finished is set, because the test stops running frames as soon
        // as it sees the flag.
        clip = request->Get<AudioClip>();
        finished = true;
    }
};

TEST_F(ResourcesTest, ARoutineWaitsForARequest) {
    auto* loader = SceneObject::Create("Loader")->AddComponent<Loader>();
    ASSERT_TRUE(RunUntilDone(eng(), [&] { return loader->finished; }));
    ASSERT_TRUE(loader->clip);
    // The clip is named after the path it was requested by, without the extension.
    EXPECT_EQ(loader->clip->name(), "sounds/click");
}

TEST_F(ResourcesTest, UnloadingDestroysTheResourceAndLeavesItLoadable) {
    auto tex = res().Load<Texture2D>("ui/icons");
    auto sprites = res().LoadAllSprites("ui/icons");
    // Unloading destroys the object although the test still holds it: tex stays a non-null pointer
    // to a destroyed texture.
    EXPECT_TRUE(res().UnloadAsset(tex));
    EXPECT_TRUE(tex->IsDestroyed());
    EXPECT_TRUE(sprites[0]->IsDestroyed()); // cut from it
    auto again = res().Load<Texture2D>("ui/icons");
    ASSERT_TRUE(again);
    // tex is still held, so its memory can't be reused and different pointers prove that a new
    // object was loaded.
    EXPECT_NE(again, tex);
    EXPECT_EQ(again->width(), 20);
    EXPECT_FALSE(res().UnloadAsset(tex)); // no longer one of the loaded resources
    EXPECT_FALSE(res().UnloadAsset(std::make_shared<Texture2D>(1, 1)));
}

TEST_F(ResourcesTest, UnloadUnusedAssetsDropsWhatNobodyHolds) {
    // The temporary shared pointers end with their statements and a weak pointer owns nothing, so
    // from here on the test itself keeps neither asset alive.
    std::weak_ptr<Texture2D> dropped = res().Load<Texture2D>("ui/bg");
    std::weak_ptr<Sprite> droppedSprite = res().Load<Sprite>("ui/photo");
    auto held = res().Load<Texture2D>("ui/icons");
    // Raising the event does the clean-up within the call, so the checks need no frame in between.
    eng().unloadUnusedAssets.Raise();
    EXPECT_TRUE(dropped.expired());
    EXPECT_TRUE(droppedSprite.expired());
    EXPECT_EQ(res().Load<Texture2D>("ui/icons"), held);
    EXPECT_FALSE(held->IsDestroyed());
}

} // namespace
