/*
 * Follows records through ResManager from request to release. Load() hands back a finished answer,
 * while Start() and LoadAsset() leave the test to run the frames, which lets it look at requests
 * still waiting. A loaded record is cached under the root and path asked for, and a failed key is
 * remembered as well, so many tests must release or forget a key before the file is read again.
 * What happened inside is judged from GetAsset(), LoadStarts(), the log lines and whether textures
 * were destroyed.
 */
#include "runtime/assets/ResManager.h"

#include "engine/bundle/Resources.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/media/AudioClip.h"
#include "engine/media/Sprite.h"
#include "runtime/Components.h"
#include "tests/runtime/assets/ResourceFixture.h"

using namespace resident;
using testing_support::Bytes;
using testing_support::WriteBytes;

namespace {

class ResManagerTest : public testing_support::ResourceTest {};

TEST_F(ResManagerTest, RootsHaveTheirNamesAndPrefixes) {
    EXPECT_EQ(ResManager::GetPathName(AssetPath::StreamingAssets), "StreamingAssets");
    EXPECT_EQ(ResManager::GetPathName(AssetPath::Resources), "Resources");
    EXPECT_EQ(ResManager::GetPathName(AssetPath::PersistentData), "PersistentData");
    EXPECT_EQ(ResManager::GetPathName(AssetPath::TemporaryCache), "TemporaryCache");
    // A value outside the four roots is named like Resources.
    EXPECT_EQ(ResManager::GetPathName(static_cast<AssetPath>(7)), "Resources");
    EXPECT_EQ(ResManager::streamingAssetPath(), streaming().generic_string() + "/");
    EXPECT_EQ(ResManager::PathUtil::persistentDataPath(), "file://" + dataDir().generic_string() + "/");
    EXPECT_EQ(ResManager::temporaryCachePath(), "file://" + cache().generic_string() + "/");
}

TEST_F(ResManagerTest, OneManagerOnAKeptObjectConfiguredByTemplate) {
    RegisterComponents(eng().Components());
    auto t = engine::Template::Parse(R"({"name": "R", "components": [{"type": "ResManager", "maxLoadingCount": 40,
        "searchPath": "hd/", "priorityLoadEncrypted": true, "disposeAssetsOnSceneLoad": false}]})");
    ASSERT_TRUE(t);
    auto* manager = t->Instantiate()->GetComponent<ResManager>();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(res(), manager);
    // The manager's object gives up the template's name "R" for a fixed one and is marked
    // persistent.
    EXPECT_EQ(manager->gameObject().name(), "[ResManager]");
    EXPECT_TRUE(manager->gameObject().persistent());
    // The template asks for 40 and the manager brings it down to 20.
    EXPECT_EQ(manager->maxLoadingCount, 20);
    EXPECT_EQ(manager->searchPath, "hd/");
    EXPECT_TRUE(manager->priorityLoadEncrypted);
    EXPECT_FALSE(manager->disposeAssetsOnSceneLoad);
    EXPECT_TRUE(log_.Contains("ResManager>>>>> persistentDataPath :" + dataDir().generic_string()));

    // A Ref reads as empty once its object is destroyed. One frame after a second manager is made
    // its object is gone, and the first manager stays in charge.
    engine::Ref<engine::SceneObject> second = t->Instantiate();
    eng().RunFrame();
    EXPECT_FALSE(second);
    EXPECT_EQ(res(), manager);
}

TEST_F(ResManagerTest, APersistentFileWinsButTheKeyKeepsTheRootAsked) {
    WriteBytes(streaming() / "ui/bg.png", Png(4, 4));
    WriteBytes(dataDir() / "ui/bg.png", Png(8, 6));
    auto answer = Load(Record("ui/bg.png", AssetType::Sprite));
    ASSERT_TRUE(answer.loaded);
    // Width 8 is the persistent copy; the streaming one is 4 wide.
    EXPECT_EQ(answer.asset->texture->width(), 8);
    // The record is cached under the root the caller named, not the one the bytes came from.
    // Otherwise the same request made again would miss the cache.
    EXPECT_EQ(res()->GetAsset("ui/bg.png", AssetPath::StreamingAssets), answer.asset);
    EXPECT_FALSE(res()->GetAsset("ui/bg.png", AssetPath::PersistentData));
    EXPECT_TRUE(log_.Contains("ResManager>>>>> Load Start :StreamingAssets->ui/bg.png"));
}

TEST_F(ResManagerTest, AnImageStoredReversedUnderTxtDecodesWithEitherPriority) {
    struct Case {
        bool priority;
        bool storedReversed;
        bool storedPlain;
    };
    for (const Case c : {Case{false, true, false}, Case{true, true, false}, Case{true, false, true},
                         Case{false, false, true}, Case{true, true, true}}) {
        // Clears the files of the previous case, so each case sees just the copies it stores.
        std::filesystem::remove_all(streaming() / "ui");
        if (c.storedReversed)
            WriteBytes(streaming() / "ui/bg.png.txt", Reversed(Png(5, 3)));
        // With both copies stored the plain one is 7 wide and the reversed one 5, so the width
        // tells which was read. Alone, the plain copy is 5 wide like the reversed one.
        if (c.storedPlain)
            WriteBytes(streaming() / "ui/bg.png", Png(c.storedReversed ? 7 : 5, 3));
        res()->priorityLoadEncrypted = c.priority;
        // The path is the same in each case, so the record cached by the last one would otherwise
        // answer without reading the new files.
        res()->DisposeAll(true);
        auto answer = Load(Record("ui/bg.png", AssetType::Texture2D));
        ASSERT_TRUE(answer.loaded) << c.priority << c.storedReversed;
        // Both stored: the priority picks which one.
        const int expected = c.storedReversed && c.storedPlain && !c.priority ? 7 : 5;
        EXPECT_EQ(answer.asset->texture->width(), expected) << c.priority << c.storedReversed << c.storedPlain;
    }
}

TEST_F(ResManagerTest, DecodedImagesTakeTheRecordsSettings) {
    WriteBytes(streaming() / "ui/bg.png", Png(4, 2));
    auto sprite = Record("ui/bg.png", AssetType::Sprite);
    sprite->meshType = engine::SpriteMeshType::Tight;
    auto loaded = Load(sprite).asset;
    ASSERT_TRUE(loaded && loaded->sprite());
    const auto& s = *loaded->sprite();
    // Image names keep the last part of the path only; the sound in the next test is named by its
    // whole path.
    EXPECT_EQ(s.name(), "bg.png");
    EXPECT_EQ(loaded->texture->name(), "bg.png");
    EXPECT_EQ(s.rect(), (engine::Rect{0, 0, 4, 2}));
    EXPECT_EQ(s.pivot(), (engine::Vector2{0.5f, 0.5f}));
    EXPECT_EQ(s.pixelsPerUnit(), 100);
    EXPECT_EQ(s.extrude(), 1u);
    EXPECT_EQ(s.meshType(), engine::SpriteMeshType::Tight);
    EXPECT_EQ(loaded->texture->wrapMode(), engine::TextureWrapMode::Clamp);
    // Records ask for a read-only texture unless told otherwise, and the pixels are then not
    // readable.
    EXPECT_FALSE(loaded->texture->isReadable());

    // Another root makes another key. Under StreamingAssets the record cached above would answer,
    // and the settings changed below would have no effect.
    auto texture = Record("ui/bg.png", AssetType::Texture2D, AssetPath::PersistentData);
    WriteBytes(dataDir() / "ui/bg.png", Png(4, 2));
    texture->warpMode = engine::TextureWrapMode::Repeat;
    texture->textureReadonly = false;
    auto plain = Load(texture).asset;
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->texture->wrapMode(), engine::TextureWrapMode::Repeat);
    EXPECT_TRUE(plain->texture->isReadable());
    // The whole-texture sprite of a texture record is made when asked for, without extrusion.
    ASSERT_TRUE(plain->sprite());
    EXPECT_EQ(plain->sprite()->extrude(), 0u);
    // The first call makes the sprite and the record keeps it, so repeated calls give the same
    // one.
    EXPECT_EQ(plain->sprite(), plain->sprite());
    // A sprite with a pivot of its own is a new object and does not replace the one the record
    // keeps.
    auto corner = plain->CreateSprite({0, 0});
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->pivot(), (engine::Vector2{0, 0}));
    EXPECT_NE(corner, plain->sprite());
    // A record without a texture gives no sprite.
    EXPECT_FALSE(Asset().CreateSprite({0, 0}));
}

TEST_F(ResManagerTest, TextsBytesAndSoundsDecodeByType) {
    WriteBytes(streaming() / "data/notes.txt", Bytes("héllo"));
    WriteBytes(dataDir() / "data/blob.bin.txt", Bytes("abc")); // a non-image under ".txt" is used as it is
    WriteBytes(cache() / "sounds/click.wav", testing_support::MakeWav({.sampleRate = 8000, .frames = 4000}));

    auto text = Load(Record("data/notes.txt", AssetType::Text));
    ASSERT_TRUE(text.loaded);
    EXPECT_EQ(*text.asset->text, "héllo");
    // Asked for as blob.bin and found as blob.bin.txt. Unlike images stored that way, its bytes
    // are not turned round.
    auto bytes = Load(Record("data/blob.bin", AssetType::Bytes, AssetPath::PersistentData));
    ASSERT_TRUE(bytes.loaded);
    EXPECT_EQ(*bytes.asset->bytes, Bytes("abc"));
    auto sound = Load(Record("sounds/click.wav", AssetType::AudioClip, AssetPath::TemporaryCache));
    ASSERT_TRUE(sound.loaded);
    // 4000 frames at 8000 a second last 0.5 seconds.
    EXPECT_DOUBLE_EQ(sound.asset->audioClip->length(), 0.5);
    EXPECT_EQ(sound.asset->audioClip->name(), "sounds/click.wav");
    EXPECT_TRUE(sound.asset->audioClip->streamed());
}

TEST_F(ResManagerTest, TheSearchPathGoesBetweenRootAndPathExceptForTheCache) {
    res()->searchPath = "hd/";
    WriteBytes(streaming() / "hd/ui/bg.png", Png(6, 6));
    WriteBytes(streaming() / "ui/bg.png", Png(3, 3));
    WriteBytes(cache() / "ui/bg.png", Png(2, 2));
    // Three files share the path ui/bg.png under different directories, each with its own width: 6
    // under hd/, 3 directly under the streaming root and 2 in the cache.
    EXPECT_EQ(Load(Record("ui/bg.png", AssetType::Texture2D)).asset->texture->width(), 6);
    auto plain = Record("ui/other.png", AssetType::Texture2D);
    WriteBytes(streaming() / "ui/other.png", Png(3, 3));
    // Leaves hd/ out for this record alone. The file exists only at ui/other.png.
    plain->useSearchPath = false;
    EXPECT_EQ(Load(plain).asset->texture->width(), 3);
    // The cache root ignores the search path without the record asking for it, so its own
    // ui/bg.png is read.
    EXPECT_EQ(Load(Record("ui/bg.png", AssetType::Texture2D, AssetPath::TemporaryCache)).asset->texture->width(), 2);
}

TEST_F(ResManagerTest, UndecodableFilesFailThroughTheFailurePath) {
    auto png = Png(8, 8);
    // The first half of a real PNG: it begins like an image but its data breaks off.
    WriteBytes(streaming() / "ui/cut.png", {png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)});
    auto wav = testing_support::MakeWav({.frames = 4000});
    wav[40] = 0xFF; // the data chunk claims far more samples than the file holds
    wav[41] = 0xFF;
    WriteBytes(streaming() / "sounds/lying.wav", wav);
    // A good image with no atlas description beside it. Asked for as Sprites from the streaming
    // root it must fail, though the same kind of request succeeds under Resources in a later test.
    WriteBytes(streaming() / "ui/sheet.png", Png(4, 4));
    struct Case {
        std::string url;
        AssetType type;
    };
    for (const Case& c : {Case{"ui/cut.png", AssetType::Sprite}, Case{"ui/cut.png", AssetType::Texture2D},
                          Case{"sounds/lying.wav", AssetType::AudioClip}, Case{"ui/sheet.png", AssetType::Sprites},
                          Case{"ui/none.png", AssetType::Sprite}, Case{"sounds/none.wav", AssetType::AudioClip}}) {
        auto record = Record(c.url, c.type);
        int answers = 0;
        res()->LoadAsset(
            record, [&](const auto&) { ADD_FAILURE() << c.url; },
            [&](const auto& a) {
                // The failure callback receives the very record the caller passed in.
                EXPECT_EQ(a, record);
                ++answers;
            });
        ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return answers > 0; })) << c.url;
        // A few more frames would reveal a second answer to the same request.
        eng().RunFrames(3);
        EXPECT_EQ(answers, 1) << c.url;
        EXPECT_FALSE(res()->GetAsset(c.url, AssetPath::StreamingAssets));
        EXPECT_TRUE(log_.Contains("ResManager>>>>> Load error :StreamingAssets->" + c.url));
        // ui/cut.png is asked for twice, as Sprite and as Texture2D, and keys hold no type.
        // Without forgetting the failure, the second request would fail from memory and its
        // decoding would go untested.
        res()->ClearFailedAssets();
    }
}

TEST_F(ResManagerTest, AFailedKeyFailsAtOnceUntilItIsForgotten) {
    auto first = Load(Record("ui/late.png", AssetType::Sprite));
    EXPECT_FALSE(first.loaded);
    // The file is there from now on, so a further failure can come only from the remembered key.
    WriteBytes(streaming() / "ui/late.png", Png(2, 2));
    const int starts = LoadStarts();

    auto again = std::make_shared<Answer>();
    auto record = Record("ui/late.png", AssetType::Sprite);
    Start(record, again);
    ASSERT_TRUE(again->answered); // inside the call, without touching the disk
    EXPECT_FALSE(again->loaded);
    EXPECT_EQ(again->asset, record);
    EXPECT_EQ(LoadStarts(), starts);

    // Three ways to forget a failure follow, each on a path of its own: dropping the key, dropping
    // the failed key, and clearing all failures. After each the file is read and loads.
    res()->RemoveAssetDontDispose("ui/late.png", AssetPath::StreamingAssets);
    EXPECT_TRUE(Load(Record("ui/late.png", AssetType::Sprite)).loaded);
    EXPECT_FALSE(Load(Record("ui/gone.png", AssetType::Sprite)).loaded);
    WriteBytes(streaming() / "ui/gone.png", Png(2, 2));
    res()->RemoveFailedAsset("ui/gone.png", AssetPath::StreamingAssets);
    EXPECT_TRUE(Load(Record("ui/gone.png", AssetType::Sprite)).loaded);
    EXPECT_FALSE(Load(Record("ui/never.png", AssetType::Sprite)).loaded);
    WriteBytes(streaming() / "ui/never.png", Png(2, 2));
    res()->ClearFailedAssets();
    EXPECT_TRUE(Load(Record("ui/never.png", AssetType::Sprite)).loaded);
}

TEST_F(ResManagerTest, TwoRequestsInOneFrameShareOneLoadAndTheSecondIsAnsweredAtTheNextFixedStep) {
    WriteBytes(streaming() / "ui/bg.png", Png(2, 2));
    struct Seen {
        std::shared_ptr<Asset> asset;
        int64_t frame = -1;
        double fixedTime = 0;
    };
    Seen first, second;
    // The returned callback writes into the Seen passed by reference, so that object must live
    // until the answer arrives.
    auto note = [this](Seen& seen) {
        return [this, &seen](const std::shared_ptr<Asset>& a) {
            seen = {a, eng().GetTime().frameCount, eng().GetTime().fixedTime};
        };
    };
    res()->LoadAsset(Record("ui/bg.png", AssetType::Sprite), note(first));
    res()->LoadAsset(Record("ui/bg.png", AssetType::Sprite), note(second));
    ASSERT_TRUE(eng().RunUntil([&] { return second.asset != nullptr; }, 30));
    EXPECT_EQ(LoadStarts(), 1);
    // The second caller gets the first caller's record, not the one it passed in.
    EXPECT_EQ(second.asset, first.asset); // the cached record
    EXPECT_GT(second.frame, first.frame);
    // A request that finds its key loading waits and looks again at fixed steps, so its answer
    // comes exactly one fixedDeltaTime after the first.
    EXPECT_DOUBLE_EQ(second.fixedTime, first.fixedTime + eng().GetTime().fixedDeltaTime);
}

TEST_F(ResManagerTest, RequestsForOneKeyMadeWhileEverySlotIsBusyShareOneLoad) {
    // a and b take both slots, so the two requests for k have to wait for a slot before either has
    // begun loading.
    res()->maxLoadingCount = 2;
    for (auto* name : {"a", "b", "k"})
        WriteBytes(streaming() / ("ui/" + std::string(name) + ".png"), Png(2, 2));
    std::vector<std::shared_ptr<Answer>> answers;
    for (auto* name : {"a", "b", "k", "k"}) {
        answers.push_back(std::make_shared<Answer>());
        Start(Record("ui/" + std::string(name) + ".png", AssetType::Sprite), answers.back());
    }
    ASSERT_TRUE(eng().RunUntil(
        [&] { return std::all_of(answers.begin(), answers.end(), [](auto& a) { return a->answered; }); }, 100));
    // One start each for a, b and k. If each waiting request loaded for itself the count would be
    // 4, and the cache could point to just one of the two records for k.
    EXPECT_EQ(LoadStarts(), 3);
    ASSERT_TRUE(answers[2]->loaded && answers[3]->loaded);
    EXPECT_EQ(answers[2]->asset.get(), answers[3]->asset.get());
    EXPECT_EQ(answers[3]->asset.get(), res()->GetAsset("ui/k.png", AssetPath::StreamingAssets).get());
    res()->DisposeAll(true); // nothing loaded is left without a cache entry to release it by
    for (auto& answer : answers)
        EXPECT_TRUE(answer->asset->texture->IsDestroyed()) << answer->asset->url;
}

TEST_F(ResManagerTest, AWaitingRequestWhoseRecordWasReleasedMeanwhileAsksAgain) {
    WriteBytes(streaming() / "ui/bg.png", Png(2, 2));
    std::shared_ptr<Asset> second;
    res()->LoadAsset(Record("ui/bg.png", AssetType::Sprite), [this](const std::shared_ptr<Asset>& a) {
        // The waiting request looks at the cache a fixed step later and finds the record gone, so
        // it must start a load of its own.
        res()->DisposeAsset(*a); // the first caller takes what it needs and lets go at once
    });
    res()->LoadAsset(Record("ui/bg.png", AssetType::Sprite), [&](const std::shared_ptr<Asset>& a) { second = a; });
    ASSERT_TRUE(eng().RunUntil([&] { return second != nullptr; }, 60));
    // The second start is the repeat. Handing out the released record instead would give the
    // caller a destroyed texture.
    EXPECT_EQ(LoadStarts(), 2);
    EXPECT_FALSE(second->texture->IsDestroyed());
}

TEST_F(ResManagerTest, ACachedRecordAskedWithAnotherReadabilityIsAnsweredAsItIsWithAnErrorLine) {
    WriteBytes(streaming() / "ui/bg.png", Png(2, 2));
    auto readable = Record("ui/bg.png", AssetType::Sprite);
    readable->textureReadonly = false;
    auto loaded = Load(readable).asset;
    auto asked = std::make_shared<Answer>();
    Start(Record("ui/bg.png", AssetType::Sprite), asked); // textureReadonly true
    // No frame has run since Start(): a cached record is answered inside the call.
    ASSERT_TRUE(asked->loaded);
    EXPECT_EQ(asked->asset, loaded);
    // The cached texture stays readable although the new request wanted it read-only. The mismatch
    // is only logged, so a caller that depends on the setting has to release the record first.
    EXPECT_TRUE(loaded->texture->isReadable());
    EXPECT_EQ(log_.Messages(engine::LogType::Error),
              std::vector<std::string>{"已加载:ui/bg.png,但textureReadonly不一致!"});
}

TEST_F(ResManagerTest, AGroupEndsWithOnLoadedAndKeepsPositionsOfAnswersOverSuccessesAndFailures) {
    WriteBytes(streaming() / "ui/a.png", Png(2, 2));
    WriteBytes(streaming() / "ui/c.png", Png(3, 3));
    auto cached = Load(Record("ui/a.png", AssetType::Sprite)).asset;
    // Fails once beforehand so that the group's request for b is answered at once from the
    // remembered failure.
    EXPECT_FALSE(Load(Record("ui/b.png", AssetType::Sprite)).loaded);
    // Answers: a (cached, at once), b (failed, at once), then c.
    ResManager::AssetGroup group{Record("ui/a.png", AssetType::Sprite), Record("ui/b.png", AssetType::Sprite),
                                 Record("ui/c.png", AssetType::Sprite)};
    // Kept to compare with the result: a member that fails is handed back as the record it was
    // asked with.
    const auto b = group[1];
    std::vector<float> progress;
    ResManager::AssetGroup done;
    res()->LoadGroup(
        group, [&](const ResManager::AssetGroup& g) { done = g; },
        [&](const ResManager::AssetGroup&, float p) { progress.push_back(p); });
    ASSERT_TRUE(eng().RunUntil([&] { return !done.empty(); }, 60));
    ASSERT_EQ(progress.size(), 3u);
    // Progress counts answers, failed ones included, so three members give 1/3, 2/3 and 1 even
    // though b never loads.
    EXPECT_FLOAT_EQ(progress[0], 1.0f / 3);
    EXPECT_FLOAT_EQ(progress[1], 2.0f / 3);
    EXPECT_FLOAT_EQ(progress[2], 1.0f);
    // For a key already cached the group's result holds the cached record in place of the one
    // passed in.
    EXPECT_EQ(done[0], cached);
    EXPECT_EQ(done[1], b);
    EXPECT_EQ(done[2], res()->GetAsset("ui/c.png", AssetPath::StreamingAssets));

    bool called = false;
    res()->LoadGroup(
        {}, [&](const auto&) { called = true; }, [&](const auto&, float) { called = true; });
    eng().RunFrames(3);
    // An empty group calls neither callback. Code that waits for the end of a group has to handle
    // this case itself.
    EXPECT_FALSE(called);
}

TEST_F(ResManagerTest, DisposeAllFalseKeepsCachedRecordsAndSceneLoadsDoTheSame) {
    for (auto* name : {"a", "b", "c"})
        WriteBytes(streaming() / ("ui/" + std::string(name) + ".png"), Png(2, 2));
    auto keep = Record("ui/a.png", AssetType::Sprite);
    // Set on the record before loading; it is what spares the record from DisposeAll(false).
    keep->cached = true;
    auto kept = Load(keep).asset;
    auto dropped = Load(Record("ui/b.png", AssetType::Sprite)).asset;
    res()->DisposeAll(false);
    EXPECT_EQ(res()->GetAsset("ui/a.png", AssetPath::StreamingAssets), kept);
    EXPECT_FALSE(kept->texture->IsDestroyed());
    EXPECT_FALSE(res()->GetAsset("ui/b.png", AssetPath::StreamingAssets));
    EXPECT_TRUE(dropped->texture->IsDestroyed());
    EXPECT_TRUE(log_.Contains("ResManager>>>>> Dispose Asset:ui/b.png"));

    auto other = Load(Record("ui/c.png", AssetType::Sprite)).asset;
    // A pointer of the test's own, so the texture can be asked about after the scene change
    // releases it.
    auto texture = other->texture;
    eng().RegisterScene("next", [] {});
    eng().LoadScene("next");
    eng().RunFrame();
    // Loading a scene acts like DisposeAll(false): c is released and the cached a survives.
    EXPECT_TRUE(texture->IsDestroyed());
    EXPECT_TRUE(res()->GetAsset("ui/a.png", AssetPath::StreamingAssets));
    // Passing true releases cached records as well.
    res()->DisposeAll(true);
    EXPECT_FALSE(res()->GetAsset("ui/a.png", AssetPath::StreamingAssets));
}

TEST_F(ResManagerTest, DisposeAllStopsLoadsWithoutAnsweringThem) {
    WriteBytes(streaming() / "ui/a.png", Png(2, 2));
    int answers = 0;
    // Two requests for one key give one load and one request waiting on it, so both states are
    // present when DisposeAll comes.
    for (int i = 0; i < 2; ++i)
        res()->LoadAsset(
            Record("ui/a.png", AssetType::Sprite), [&](const auto&) { ++answers; }, [&](const auto&) { ++answers; });
    res()->LoadTexture2DFromStreamingAsset("ui/a.png", [&](const auto&) { ++answers; });
    res()->DisposeAll(false);
    eng().RunFrames(10);
    // Neither the success nor the failure callback runs for a stopped load. Callers must not wait
    // for an answer across DisposeAll.
    EXPECT_EQ(answers, 0);
    EXPECT_FALSE(res()->GetAsset("ui/a.png", AssetPath::StreamingAssets));
    EXPECT_TRUE(Load(Record("ui/a.png", AssetType::Sprite)).loaded); // the key is not left loading
}

TEST_F(ResManagerTest, ReleasesFindRecordsByKeyTextureOrSpriteAndCanForgetWithoutReleasing) {
    for (auto* name : {"a", "b", "c", "d"})
        WriteBytes(streaming() / ("ui/" + std::string(name) + ".png"), Png(2, 2));
    auto a = Load(Record("ui/a.png", AssetType::Sprite)).asset;
    auto b = Load(Record("ui/b.png", AssetType::Sprite)).asset;
    auto c = Load(Record("ui/c.png", AssetType::Sprite)).asset;
    auto d = Load(Record("ui/d.png", AssetType::Sprite)).asset;
    // The textures are held here because the checks below come after the records are released.
    auto aTexture = a->texture, bTexture = b->texture, cTexture = c->texture, dTexture = d->texture;

    res()->DisposeAsset("ui/a.png", AssetPath::StreamingAssets);
    res()->DisposeAsset(bTexture);
    res()->DisposeAsset(c->sprite());
    // Unlike the three releases before it, this only drops the key. The texture stays alive, but
    // the manager can no longer find it to release it.
    res()->RemoveAssetDontDispose("ui/d.png", AssetPath::StreamingAssets);
    EXPECT_TRUE(aTexture->IsDestroyed());
    EXPECT_TRUE(bTexture->IsDestroyed());
    EXPECT_TRUE(cTexture->IsDestroyed());
    EXPECT_FALSE(dTexture->IsDestroyed());
    for (auto* name : {"a", "b", "c", "d"})
        EXPECT_FALSE(res()->GetAsset("ui/" + std::string(name) + ".png", AssetPath::StreamingAssets)) << name;
    res()->DisposeAsset(std::shared_ptr<engine::Texture2D>()); // no record has "no texture" to release
}

TEST_F(ResManagerTest, BuiltInResourcesLoadByTypeAndStayLoadableAfterARelease) {
    WriteBytes(resources() / "ui/icon.png", Png(4, 4));
    WriteBytes(resources() / "data/words.txt", Bytes("words"));
    WriteBytes(resources() / "sounds/ding.wav", testing_support::MakeWav({.frames = 800}));

    // Resources are asked for without an extension here, although the file is icon.png.
    auto sprite = Load(Record("ui/icon", AssetType::Sprite, AssetPath::Resources));
    ASSERT_TRUE(sprite.loaded);
    ASSERT_TRUE(sprite.asset->texture);
    EXPECT_EQ(sprite.asset->sprite()->texture(), sprite.asset->texture);
    auto texture = sprite.asset->texture;
    // Released through the record itself and not through the manager.
    sprite.asset->Dispose();
    EXPECT_TRUE(texture->IsDestroyed());
    auto again = Load(Record("ui/icon", AssetType::Texture2D, AssetPath::Resources));
    ASSERT_TRUE(again.loaded);
    // The same key must now give a fresh texture. Handing back the destroyed one is what this
    // guards against.
    EXPECT_NE(again.asset->texture, texture);
    EXPECT_FALSE(again.asset->texture->IsDestroyed());

    // Keys hold no type: another type of the same file needs another name for it.
    auto sheet = Load(Record("ui/icon.png", AssetType::Sprites, AssetPath::Resources));
    ASSERT_TRUE(sheet.loaded);
    ASSERT_TRUE(sheet.asset->sprites);
    // A plain image asked for as Sprites gives a list of one.
    EXPECT_EQ(sheet.asset->sprites->size(), 1u);
    EXPECT_EQ(*Load(Record("data/words", AssetType::Text, AssetPath::Resources)).asset->text, "words");
    // Uses the same trick as the image: words and words.txt are two keys for one file, so the text
    // record does not answer the request for bytes.
    EXPECT_EQ(*Load(Record("data/words.txt", AssetType::Bytes, AssetPath::Resources)).asset->bytes, Bytes("words"));
    EXPECT_GT(Load(Record("sounds/ding", AssetType::AudioClip, AssetPath::Resources)).asset->audioClip->length(), 0);
    EXPECT_FALSE(Load(Record("ui/none", AssetType::Sprite, AssetPath::Resources)).loaded);
    // A missing sheet is a failure, not a success with an empty list.
    EXPECT_FALSE(Load(Record("ui/none", AssetType::Sprites, AssetPath::Resources)).loaded);
}

TEST_F(ResManagerTest, AtMostMaxLoadingCountLoadsHoldASlot) {
    res()->maxLoadingCount = 3;
    std::vector<std::shared_ptr<Answer>> answers;
    for (int i = 0; i < 8; ++i) {
        WriteBytes(streaming() / ("ui/" + std::to_string(i) + ".png"), Png(2, 2));
        answers.push_back(std::make_shared<Answer>());
        // All eight requests are made before a frame runs, so five of them find no free slot.
        Start(Record("ui/" + std::to_string(i) + ".png", AssetType::Sprite), answers.back());
    }
    ASSERT_TRUE(eng().RunUntil(
        [&] { return std::all_of(answers.begin(), answers.end(), [](auto& a) { return a->loaded; }); }, 100));
    // Takes the highest load count the manager logged. The prefix is 35 characters long, so
    // substr(35) begins right at the number.
    int most = 0;
    for (auto& line : log_.Messages(engine::LogType::Log))
        if (line.starts_with("ResManager>>>>> Load CurrentCount :"))
            most = std::max(most, std::stoi(line.substr(35)));
    // Equality checks both sides: the count never passes the limit, and the slots do get filled
    // and loads do not run one by one.
    EXPECT_EQ(most, 3);
}

} // namespace
