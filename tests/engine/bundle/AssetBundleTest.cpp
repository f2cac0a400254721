/*
 * Builds asset bundles in memory with BundleWriter, loads them back through AssetBundle and checks
 * what comes out. Bundle() supplies a standard set of entries to each test, and a test can add its
 * own before the bytes are written. The tests cover lookup by name and type together, sharing of
 * loaded objects, cutting sprites from sheets, entries that fail to decode, and what unloading
 * does to objects already handed out. The fixture's log tells a missing asset, which is silent,
 * from a broken one, which warns.
 */
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/TemplateAsset.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/SceneObject.h"
#include "engine/media/AudioClip.h"
#include "engine/media/Font.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/MediaFixtures.h"

using namespace engine;
using testing_support::Bytes;

namespace {

constexpr Color32 kRed{255, 0, 0, 255};

// The first sprite leaves out the optional keys so that the defaults show; the second sets each of
// them to a value that can be told from its default.
const char* kSheet = R"({"sprites": [
    {"name": "ok", "x": 0, "y": 0, "width": 16, "height": 8},
    {"name": "cancel", "x": 16, "y": 8, "width": 16, "height": 8, "pivot": [0, 0], "pixelsPerUnit": 50,
     "extrude": 1, "meshType": "FullRect"}]})";

class AssetBundleTest : public testing_support::EngineTest {
protected:
    // The extra callback runs after the standard entries and before Write, so added entries come
    // last. A failed load is reported here but the null bundle is still returned.
    std::shared_ptr<AssetBundle> Bundle(const std::function<void(BundleWriter&)>& extra = {}) {
        BundleWriter w;
        w.Add(EntryType::Texture, "bg", testing_support::MakePng(4, 2, [](int, int) { return kRed; }));
        w.Add(EntryType::Texture, "photo", testing_support::MakeJpeg(8, 8, [](int, int) { return kRed; }));
        w.Add(EntryType::Texture, "icons", testing_support::MakePng(32, 16, [](int, int) { return kRed; }));
        // Shares its name with the texture above: the sheet says how to cut the texture of the
        // same name, and the entry type keeps the two apart.
        w.Add(EntryType::SpriteSheet, "icons", Bytes(kSheet));
        w.Add(EntryType::AudioClip, "click", testing_support::MakeWav({.sampleRate = 8000, .frames = 4000}));
        w.Add(EntryType::Text, "notes", Bytes("第一行\nline"));
        w.Add(EntryType::Bytes, "blob", {0, 1, 2, 255});
        w.Add(EntryType::Template, "NextPage", Bytes(R"({"name": "NextPage", "children": [{"name": "Title"}]})"));
        w.Add(EntryType::Font, "chineseFont", {0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
        if (extra)
            extra(w);
        std::string error;
        auto bundle = AssetBundle::LoadFromMemory(w.Write(), &error);
        EXPECT_TRUE(bundle) << error;
        return bundle;
    }
};

TEST_F(AssetBundleTest, LoadsEveryKindOfEntryByNameAndType) {
    auto bundle = Bundle();
    auto bg = bundle->LoadAsset<Texture2D>("bg");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->width(), 4);
    // The last pixel of the 4x2 image, so the whole picture must have been decoded.
    EXPECT_EQ(bg->GetPixel(3, 1), kRed);
    EXPECT_EQ(bg->name(), "bg");
    EXPECT_EQ(bundle->LoadAsset<Texture2D>("photo")->height(), 8);

    auto clip = bundle->LoadAsset<AudioClip>("click");
    ASSERT_TRUE(clip);
    // 4000 frames at 8000 a second last 0.5 s.
    EXPECT_DOUBLE_EQ(clip->length(), 0.5);
    EXPECT_EQ(clip->name(), "click");

    EXPECT_EQ(bundle->LoadAsset<TextAsset>("notes")->text(), "第一行\nline");
    // Text and Bytes entries both load as TextAsset; the blob's zero and 255 bytes must come
    // through unchanged.
    auto blob = bundle->LoadAsset<TextAsset>("blob");
    EXPECT_EQ(std::vector<uint8_t>(blob->bytes().begin(), blob->bytes().end()), (std::vector<uint8_t>{0, 1, 2, 255}));
    EXPECT_EQ(bundle->LoadAsset<Font>("chineseFont")->name(), "chineseFont");

    auto page = bundle->LoadAsset<TemplateAsset>("NextPage");
    ASSERT_TRUE(page);
    SceneObject* instance = page->Instantiate();
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->name(), "NextPage");
    EXPECT_TRUE(instance->FindChild("Title"));
}

TEST_F(AssetBundleTest, EveryLoadOfAnAssetAnswersTheSameObject) {
    auto bundle = Bundle();
    // Compares the pointers, not the contents: a second load must not decode another copy.
    EXPECT_EQ(bundle->LoadAsset<Texture2D>("bg"), bundle->LoadAsset<Texture2D>("bg"));
    auto sprite = bundle->LoadAsset<Sprite>("bg");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite, bundle->LoadAsset<Sprite>("bg"));
    EXPECT_EQ(sprite->texture(), bundle->LoadAsset<Texture2D>("bg")); // cut from the cached texture
    // A texture without a sheet becomes one sprite covering all of its 4x2 pixels, with the pivot
    // in the middle.
    EXPECT_EQ(sprite->rect(), (Rect{0, 0, 4, 2}));
    EXPECT_EQ(sprite->pivot(), (Vector2{0.5f, 0.5f}));
}

TEST_F(AssetBundleTest, ASpriteSheetGivesItsSpritesInOrder) {
    auto bundle = Bundle();
    auto sprites = bundle->LoadAllSprites("icons");
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0]->name(), "ok");
    EXPECT_EQ(sprites[1]->name(), "cancel");
    EXPECT_EQ(sprites[1]->rect(), (Rect{16, 8, 16, 8}));
    EXPECT_EQ(sprites[1]->pivot(), (Vector2{0, 0}));
    EXPECT_FLOAT_EQ(sprites[1]->pixelsPerUnit(), 50);
    EXPECT_EQ(sprites[1]->extrude(), 1u);
    EXPECT_EQ(sprites[1]->meshType(), SpriteMeshType::FullRect);
    EXPECT_EQ(sprites[0]->meshType(), SpriteMeshType::Tight);
    // Both sprites share one texture object instead of holding a copy each.
    EXPECT_EQ(sprites[0]->texture(), sprites[1]->texture());
    // Asking for a single sprite under a sheet's name gives the sheet's first one.
    EXPECT_EQ(bundle->LoadAsset<Sprite>("icons"), sprites[0]);
    EXPECT_EQ(bundle->LoadAllSprites("bg").size(), 1u); // a plain texture is one sprite
}

TEST_F(AssetBundleTest, MissingNamesAndOtherTypesFindNothing) {
    auto bundle = Bundle();
    EXPECT_FALSE(bundle->LoadAsset<Texture2D>("nothing"));
    // The name exists but belongs to a texture, so the requested type decides that nothing is
    // found.
    EXPECT_FALSE(bundle->LoadAsset<AudioClip>("bg"));
    EXPECT_FALSE(bundle->LoadAsset<Texture2D>("notes"));
    EXPECT_TRUE(bundle->LoadAllSprites("notes").empty());
    EXPECT_TRUE(log_.Messages(LogType::Warning).empty()); // absence is no failure
    EXPECT_TRUE(bundle->Contains("icons"));
    // Names are case-sensitive.
    EXPECT_FALSE(bundle->Contains("Icons"));
    // Names come in the order they were added, and "icons" appears once although a texture and a
    // sheet both carry it: nine entries, eight names.
    EXPECT_EQ(bundle->GetAllAssetNames(),
              (std::vector<std::string>{"bg", "photo", "icons", "click", "notes", "blob", "NextPage", "chineseFont"}));
}

TEST_F(AssetBundleTest, AnEntryThatDoesNotDecodeIsAFailedLoad) {
    auto png = testing_support::MakePng(8, 8, [](int, int) { return kRed; });
    auto wav = testing_support::MakeWav({.frames = 100});
    wav[40] = 0xFF; // the data chunk claims more than the file holds
    auto bundle = Bundle([&](BundleWriter& w) {
        // Only the first 40 bytes of a valid PNG, so the image breaks off before its end.
        w.Add(EntryType::Texture, "cut", {png.begin(), png.begin() + 40});
        w.Add(EntryType::AudioClip, "liar", wav);
        w.Add(EntryType::Template, "broken", Bytes("{\"children\": 3}"));
        // Twelve bytes, as long as the font entry that loads in the standard set, so it is the
        // content that gets it refused and not the length.
        w.Add(EntryType::Font, "notafont", Bytes("hello, world"));
        w.Add(EntryType::Texture, "small", testing_support::MakePng(8, 8, [](int, int) { return kRed; }));
        // The sprite is 9 pixels wide on a texture of 8, one column too many.
        w.Add(EntryType::SpriteSheet, "small", Bytes(R"({"sprites": [{"name": "big", "x": 0, "y": 0, "width": 9,
                                                         "height": 8}]})"));
        w.Add(EntryType::Texture, "junk", testing_support::MakePng(8, 8, [](int, int) { return kRed; }));
        // An unclosed array over a sound texture, so the failure can only come from the sheet.
        w.Add(EntryType::SpriteSheet, "junk", Bytes("[1, 2"));
    });
    EXPECT_FALSE(bundle->LoadAsset<Texture2D>("cut"));
    // A sprite needs its texture decoded first, so the broken image fails this load as well.
    EXPECT_FALSE(bundle->LoadAsset<Sprite>("cut"));
    EXPECT_FALSE(bundle->LoadAsset<AudioClip>("liar"));
    EXPECT_FALSE(bundle->LoadAsset<TemplateAsset>("broken"));
    EXPECT_FALSE(bundle->LoadAsset<Font>("notafont"));
    EXPECT_TRUE(bundle->LoadAllSprites("small").empty()); // a sprite larger than its texture
    EXPECT_TRUE(bundle->LoadAllSprites("junk").empty());
    EXPECT_TRUE(bundle->LoadAsset<Texture2D>("small")); // the texture itself is fine
    auto warnings = log_.Messages(LogType::Warning);
    // Seven loads failed above: "cut" as texture and as sprite, then "liar", "broken", "notafont",
    // "small" and "junk". Each must leave at least one warning.
    EXPECT_GE(warnings.size(), 7u);
    EXPECT_TRUE(log_.Contains("AssetBundle: texture 'cut' couldn't be decoded"));
    EXPECT_TRUE(log_.Contains("AssetBundle: sprite sheet 'small' couldn't be cut"));
}

TEST_F(AssetBundleTest, UnloadKeepsOrDestroysWhatWasLoaded) {
    auto kept = Bundle();
    auto bg = kept->LoadAsset<Texture2D>("bg");
    auto sprites = kept->LoadAllSprites("icons");
    // With false the objects already loaded stay alive and readable, while the bundle itself no
    // longer finds or lists anything.
    kept->Unload(false);
    EXPECT_TRUE(kept->isUnloaded());
    EXPECT_FALSE(bg->IsDestroyed());
    EXPECT_EQ(bg->GetPixel(0, 0), kRed);
    EXPECT_FALSE(kept->LoadAsset<Texture2D>("bg"));
    EXPECT_TRUE(kept->LoadAllSprites("icons").empty());
    EXPECT_TRUE(kept->GetAllAssetNames().empty());

    // Needs a bundle of its own, since the first one has nothing left to load.
    auto destroyed = Bundle();
    auto clip = destroyed->LoadAsset<AudioClip>("click");
    auto icons = destroyed->LoadAllSprites("icons");
    // This texture was never asked for by name, only reached through its sprite, and Unload(true)
    // must destroy it all the same.
    auto texture = icons[0]->texture();
    destroyed->Unload(true);
    EXPECT_TRUE(clip->IsDestroyed());
    EXPECT_TRUE(icons[0]->IsDestroyed());
    EXPECT_TRUE(texture->IsDestroyed());
}

} // namespace
