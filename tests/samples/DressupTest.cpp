// The sample game as the build makes it: the signed module, the bundles of each version and the package.
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/Resources.h"
#include "engine/bundle/TemplateAsset.h"
#include "engine/core/SceneObject.h"
#include "engine/hotcode/CodeSignature.h"
#include "engine/hotcode/HotCode.h"
#include "engine/io/Files.h"
#include "engine/io/Prefs.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/render/OffscreenFrame.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "runtime/Components.h"
#include "runtime/assets/SQLite.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/hotupdate/ZipUnpack.h"
#include "runtime/kit/particles/Particle2DUGUI.h"
#include "runtime/launch/PolicyGate.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/RealTimeWait.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// Every input comes from the sample's build output, so the sample must be built before these tests
// run. The server folder holds one numbered folder for each content version, read below as "1" and
// "2".
const fs::path kBuild = DRESSUP_BUILD_DIR;
const fs::path kServer = kBuild / "server" / "android" / "production";
const fs::path kPackage = kBuild / "package";

// A failed read fails the test but still gives back an empty vector: gtest's ASSERT macros can't
// be used in a function that returns a value.
std::vector<std::uint8_t> Bytes(const fs::path& path) {
    auto bytes = engine::ReadFileBytes(path);
    EXPECT_TRUE(bytes) << path;
    return bytes.value_or(std::vector<std::uint8_t>{});
}

std::string Text(const fs::path& path) {
    auto text = engine::ReadFile(path);
    EXPECT_TRUE(text) << path;
    return text.value_or("");
}

// The sample's identity: its code is signed for it.
engine::ApplicationSettings DressupApp() {
    engine::ApplicationSettings app;
    app.identifier = "com.example.dressup";
    return app;
}

class DressupTest : public testing_support::EngineTest {
protected:
    // Runs before each test body. The public key has to be in place before LoadModule, which is
    // given the module together with its signature. A constructor can't use ASSERT macros, hence
    // the EXPECT followed by a plain check before the key is dereferenced.
    DressupTest() : EngineTest(DressupApp()) {
        resident::RegisterComponents(eng().Components());
        fs::copy(kPackage / "Resources", packageDir() / "Resources",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // Only the first 64 characters are the key, so a line end after them doesn't reach the
        // parser. A shorter or empty text is passed on as it is, because substr from 0 never
        // throws.
        auto key = engine::ParsePublicKey(Text(kBuild / "keys" / "dressup.pub").substr(0, 64));
        EXPECT_TRUE(key);
        if (key)
            eng().Extension<engine::HotCode>().SetPublicKey(*key);
    }

    // Loads the signed module from a bytes/ folder as the launch's loader does.
    void LoadModule(const fs::path& bytes) {
        // A failed ASSERT in here leaves only this helper. The calling test goes on with its next
        // statement, with the failure already recorded.
        std::string error;
        ASSERT_TRUE(eng().Extension<engine::HotCode>().LoadModule(Bytes(bytes / "HotLogic.dll.bytes"),
                                                                  Bytes(bytes / "HotLogic.dll.bytes.sig"), &error))
            << error;
    }

    // The next page from a mainapp/ folder's bundle, started; with the content's raw files installed, once
    // the wardrobe's icons and the bursts' descriptions have been read from them.
    engine::SceneObject* OpenNextPage(const fs::path& mainapp, bool rawInstalled = true) {
        std::string error;
        // The bundle is kept in the fixture, so it is still held after this function returns and
        // while the test works with the page. Opening another page replaces it.
        bundle_ = engine::AssetBundle::LoadFromMemory(Bytes(mainapp / "mainapp_subscription.bndl"), &error);
        EXPECT_TRUE(bundle_) << error;
        auto page = bundle_ ? bundle_->LoadAsset<engine::TemplateAsset>("NextPage") : nullptr;
        EXPECT_TRUE(page);
        auto* object = page ? page->Instantiate() : nullptr;
        // The callers look for the page's first log lines as soon as this returns, so its start
        // must have had frames to run in.
        eng().RunFrames(2);
        if (rawInstalled) {
            // The wait is in real time because the icons come from files. A page that could not be
            // instantiated never satisfies the condition and is reported here as well, without
            // being dereferenced.
            EXPECT_TRUE(testing_support::RunUntilReal(eng(), [&] { return object && IconsLoaded(*object); }))
                << "no icons";
        }
        return object;
    }

    // The hat's icon stands for all of them. A missing child, image or sprite gives false, so this
    // can be polled while the page is still loading.
    static bool IconsLoaded(engine::SceneObject& page) {
        auto* hat = page.FindChild("hat");
        auto* image = hat ? hat->GetComponent<engine::Image>() : nullptr;
        return image && image->sprite();
    }

    // A sound plays, whose clip's name holds `named` when given.
    static bool ASoundPlays(const std::string& named = "") {
        auto* manager = engine::SceneObject::Find("[AudioManager]");
        for (std::size_t i = 0; manager && i < manager->childCount(); ++i)
            if (auto* source = manager->GetChild(i)->GetComponent<engine::AudioSource>();
                source && source->isPlaying() && source->clip() &&
                source->clip()->name().find(named) != std::string::npos)
                return true;
        return false;
    }

    // The version 1 page of the package's packs (its code, bundles and raw files), with the module loaded.
    engine::SceneObject* OpenPackagedPage() {
        // The packs are all unpacked into the one data directory, where they make up the bytes/
        // and mainapp/ folders used below. The module is loaded before the page, whose log lines
        // come from the game logic.
        for (const char* pack : {"bytes.zip", "mainapp.zip", "mainappraw.zip"})
            EXPECT_TRUE(resident::UnpackZip((kPackage / "StreamingAssets" / pack).string(), dataDir().string()));
        LoadModule(dataDir() / "bytes");
        return OpenNextPage(dataDir() / "mainapp");
    }

    // A finger pressed on one screen point, moved to another in steps a frame apart, held there while the
    // item catches up, and lifted: what the window hands the event system.
    void DragOnScreen(engine::Vector2 from, engine::Vector2 to) {
        auto& events = engine::EventSystem::Current();
        events.InjectPointerDown(from);
        eng().RunFrame();
        // Ten moves at t = 0.1, 0.2 up to 1.0, so the last one lands on the target itself. From
        // (100, 100) to (200, 300), the fifth move is at (150, 200).
        constexpr int kSteps = 10;
        for (int i = 1; i <= kSteps; ++i) {
            const float t = static_cast<float>(i) / kSteps;
            events.InjectPointerMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
            eng().RunFrame();
        }
        // The finger rests while the trailing item reaches it; without these frames the drag would
        // end like Flick, with the item still on its way.
        eng().RunFrames(80);
        events.InjectPointerUp(to);
        // The lift gets a frame of its own, so that callers can check the log for the drop's
        // outcome straight away.
        eng().RunFrame();
    }

    // A quick flick: down, two moves a frame apart, lifted at once (the item still trails behind the finger).
    void Flick(engine::Vector2 from, engine::Vector2 to) {
        // Unlike DragOnScreen, no frames are run for the item to catch up, so at the lift the
        // finger and the item are at different points.
        auto& events = engine::EventSystem::Current();
        events.InjectPointerDown(from);
        eng().RunFrame();
        events.InjectPointerMove({(from.x + to.x) / 2, (from.y + to.y) / 2});
        eng().RunFrame();
        events.InjectPointerMove(to);
        eng().RunFrame();
        events.InjectPointerUp(to);
        eng().RunFrame();
    }

    // Screen points are world points on the page, which is drawn over the screen.
    static engine::Vector2 OnScreen(engine::SceneObject& object) {
        const engine::Vector3 p = object.transform().position();
        return {p.x, p.y};
    }

    // The bundle of the page opened last.
    std::shared_ptr<engine::AssetBundle> bundle_;
};

TEST_F(DressupTest, TheNextPageOfEachVersionRunsTheSignedModule) {
    // The package's built-in code and bundles, unpacked as the first launch does, and version 2's on the server.
    const fs::path P = dataDir();
    for (const char* pack : {"bytes.zip", "mainapp.zip", "mainappraw.zip"})
        ASSERT_TRUE(resident::UnpackZip((kPackage / "StreamingAssets" / pack).string(), P.string())) << pack;
    LoadModule(P / "bytes");

    auto* first = OpenNextPage(P / "mainapp");
    ASSERT_TRUE(first);
    EXPECT_TRUE(log_.Contains(
        "NextPage>>> the game logic runs: content version 1, visit 1, sound sounds/page, logic release 1"));
    EXPECT_TRUE(log_.Contains("NextPage>>> NextPageShown received, visit 1"));
    EXPECT_TRUE(ASoundPlays());
    // The first page is destroyed, and a frame run, before the second opens, so that two pages are
    // never up together.
    engine::Object::Destroy(first);
    eng().RunFrame();

    // The module loaded above stays in use: only the bundle is version 2's. That is why the line
    // expected next is checked without a logic release.
    OpenNextPage(kServer / "2" / "mainapp");
    EXPECT_TRUE(log_.Contains("NextPage>>> the game logic runs: content version 2, visit 2, sound sounds/page"));
    EXPECT_TRUE(log_.Contains("NextPage>>> NextPageShown received, visit 2"));
    // The count in the database must agree with the visits in the log: two pages opened, two
    // visits.
    EXPECT_EQ(SQLiteExtension::SQLite::Instance().GetValue("dressup", "next_page_visits", 0), 2);
    EXPECT_EQ(log_.Messages(engine::LogType::Error), std::vector<std::string>{});
}

TEST_F(DressupTest, ThePrivacyGateOpensFromItsTemplateAndItsAcceptButtonCloses) {
    auto gate = engine::Resources::Current().Load<engine::TemplateAsset>("PolicyGate");
    ASSERT_TRUE(gate);
    auto* popup = gate->Instantiate();
    ASSERT_TRUE(popup);
    auto* panel = engine::SceneObject::Find("PolicyGate/Panel");
    auto* block = engine::SceneObject::Find("PolicyGate/Block");
    ASSERT_TRUE(panel && block);
    // No frame has run since the template was instantiated, so the panel is still at the start of
    // its opening.
    EXPECT_FLOAT_EQ(panel->transform().localScale().x, 0);
    eng().RunFrames(35); // the 0.5 s opening
    EXPECT_FLOAT_EQ(panel->transform().localScale().x, 1);
    EXPECT_FALSE(block->activeSelf());

    // Set to 1 first, so that the 0 read after the click shows that accepting cleared it, and not
    // merely that it was never set.
    engine::Prefs::SetInt(resident::PolicyGate::kIsPopPP, 1);
    engine::SceneObject::Find("PolicyGate/Panel/Yes")->GetComponent<engine::Button>()->Click();
    eng().RunFrames(35);
    EXPECT_EQ(engine::Prefs::GetInt(resident::PolicyGate::kAgreed), 1);
    EXPECT_EQ(engine::Prefs::GetInt(resident::PolicyGate::kIsPopPP), 0);
    // The popup is switched off rather than destroyed, so its pointer can still be read here.
    EXPECT_FALSE(popup->activeSelf());
    EXPECT_EQ(log_.Messages(engine::LogType::Error), std::vector<std::string>{});
}

TEST_F(DressupTest, ThePackageShipsVersionOneAndFollowsVersionTwo) {
    const auto config = nlohmann::json::parse(Text(kPackage / "StreamingAssets" / "config.json"));
    EXPECT_EQ(config["wrapVersion"], 2);
    EXPECT_EQ(config["androidLocalPro"], "room1");

    // A file that doesn't parse fails the test and counts as an empty list, so the comparisons
    // below still have something to work on.
    auto lines = [](const fs::path& file) {
        std::string error;
        auto parsed = resident::ParseVersionFile(Text(file), &error);
        EXPECT_TRUE(parsed) << file << ": " << error;
        return parsed ? *parsed : resident::VersionFile{};
    };
    const auto packaged = lines(kPackage / "StreamingAssets" / "mainapp.txt");
    const auto version1 = lines(kServer / "1" / "mainapp.txt");
    const auto version2 = lines(kServer / "2" / "mainapp.txt");
    // The package's list must be the same text as the server's version 1, so a fresh install is
    // exactly at that version.
    EXPECT_EQ(packaged.Text(), version1.Text());
    std::vector<std::string> changed;
    // The loop reads both lists with one index, so differing lengths must end the test here,
    // before it could run past the end of the shorter one.
    ASSERT_EQ(version1.files.size(), version2.files.size());
    for (std::size_t i = 0; i < version1.files.size(); ++i) {
        // Digests are comparable only when both entries name the same file, so the two versions
        // must list their files in the same order.
        EXPECT_EQ(version1.files[i].path, version2.files[i].path);
        if (version1.files[i].digest != version2.files[i].digest)
            changed.emplace_back(version2.files[i].path);
    }
    // The comparison covers order as well as content: these four files differ, in the order of the
    // version file, and no others do. The signature changes along with the module it signs.
    EXPECT_EQ(changed, (std::vector<std::string>{"bytes/HotLogic.dll.bytes", "bytes/HotLogic.dll.bytes.sig",
                                                 "mainapp/mainapp_subscription.bndl", "mainappraw/news.txt"}));
}

TEST_F(DressupTest, VersionTwoCarriesANewerReleaseOfTheModuleThanVersionOne) {
    // This is the key set by the fixture's constructor. It is dereferenced in the lambda below, so
    // the test can't go on without it.
    const auto key = eng().Extension<engine::HotCode>().Trust().key;
    ASSERT_TRUE(key);
    auto release = [&](const fs::path& bytes) {
        std::string error;
        auto r = engine::VerifyCode(*key, Bytes(bytes / "HotLogic.dll.bytes"), Bytes(bytes / "HotLogic.dll.bytes.sig"),
                                    &error);
        EXPECT_TRUE(r) << bytes << ": " << error;
        return r.value_or(engine::CodeRelease{});
    };
    // A signature covers more than the code's bytes: it also yields the release number, the
    // application's identifier, here the one in DressupApp, and the role.
    EXPECT_EQ(release(kServer / "1" / "bytes"), (engine::CodeRelease{1, "com.example.dressup", engine::kModuleRole}));
    EXPECT_EQ(release(kServer / "2" / "bytes"), (engine::CodeRelease{2, "com.example.dressup", engine::kModuleRole}));

    // Version 2's build says so when it runs; once it has, version 1's is refused.
    LoadModule(kServer / "2" / "bytes");
    // This test unpacks no raw files, so the icons would never appear and waiting for them would
    // fail the test.
    OpenNextPage(kServer / "2" / "mainapp", false);
    EXPECT_TRUE(log_.Contains("content version 2, visit 1, sound sounds/page, logic release 2"));
    auto& hot = eng().Extension<engine::HotCode>();
    // The floor is raised by hand to the release just loaded, here 2. LoadedRelease has a value
    // only because the module was loaded above.
    hot.SetMinimumRelease(*hot.LoadedRelease());
    std::string error;
    // Version 1's module passed VerifyCode above with this same key, so its signature is not the
    // cause: the release number alone gets it refused, 1 being below 2.
    EXPECT_FALSE(hot.LoadModule(Bytes(kServer / "1" / "bytes" / "HotLogic.dll.bytes"),
                                Bytes(kServer / "1" / "bytes" / "HotLogic.dll.bytes.sig"), &error));
    EXPECT_EQ(error, "the module's release 1 is older than release 2, which this device has loaded: refused");
}

} // namespace

namespace {

TEST_F(DressupTest, AnItemDroppedOnTheDollGoesToItsSlotWithABurstAndASound) {
    engine::SceneObject* page = OpenPackagedPage();
    ASSERT_TRUE(page);
    engine::SceneObject* hat = page->FindChild("hat");
    engine::SceneObject* doll = page->FindChild("Doll");
    auto* burst =
        page->FindChild("Sparkle") ? page->FindChild("Sparkle")->GetComponent<resident::Particle2DUGUI>() : nullptr;
    ASSERT_TRUE(hat && doll && burst);
    ASSERT_TRUE(burst->Emitter());
    EXPECT_EQ(burst->configValues->maxParticles, 50) << "the look of the content's sparkle.pex";
    EXPECT_FALSE(burst->Emitter()->isPlaying()) << "no burst before a drop";
    // The name is needed: the page plays a sound of its own, which a check without a name could
    // take for the drop's.
    EXPECT_FALSE(ASoundPlays("click"));

    // Let go on her dress: the hat goes to her head.
    const engine::Vector2 dollAt = OnScreen(*doll);
    // The point is 60 to the side of the doll's centre and 100 below it, well away from the hat's
    // slot. Ending up on the head therefore shows that the item, not the drop point, chooses the
    // slot.
    DragOnScreen(OnScreen(*hat), {dollAt.x + 60, dollAt.y - 100});
    EXPECT_TRUE(log_.Contains("NextPage>>> the doll wears the hat"));
    EXPECT_TRUE(burst->Emitter()->isPlaying());
    // One more frame gives the burst, which has only just started, time to emit its first
    // particles.
    eng().RunFrame();
    EXPECT_GT(burst->Emitter()->numParticles(), 0);
    EXPECT_TRUE(ASoundPlays("click"));
    eng().RunFrames(60);
    // The slot is straight above the doll's centre, 340 up. With the doll at (900, 500) the hat
    // must come to rest at (900, 840), give or take 1.
    EXPECT_NEAR(OnScreen(*hat).x, dollAt.x, 1) << "the hat sits on her head";
    EXPECT_NEAR(OnScreen(*hat).y, dollAt.y + 340, 1);
    // Wearing the hat moves it without making it a child of the doll.
    EXPECT_EQ(hat->parent(), page);
    EXPECT_EQ(log_.Messages(engine::LogType::Error), std::vector<std::string>{});
}

TEST_F(DressupTest, AnItemDroppedBesideTheDollGoesBackToTheWardrobe) {
    engine::SceneObject* page = OpenPackagedPage();
    ASSERT_TRUE(page);
    engine::SceneObject* scarf = page->FindChild("scarf");
    ASSERT_TRUE(scarf);
    const engine::Vector2 home = OnScreen(*scarf);
    DragOnScreen(home, {100, 100}); // the bottom-left corner, far from the doll
    EXPECT_TRUE(log_.Contains("NextPage>>> the scarf goes back to the wardrobe"));
    // The text stops before an item's name, so it rules out every item and not just the scarf.
    EXPECT_FALSE(log_.Contains("NextPage>>> the doll wears"));
    EXPECT_FALSE(ASoundPlays("click"));
    eng().RunFrames(60); // the 0.35 s return
    EXPECT_NEAR(OnScreen(*scarf).x, home.x, 0.5f);
    EXPECT_NEAR(OnScreen(*scarf).y, home.y, 0.5f);
}

TEST_F(DressupTest, VersionTwoShowsANewBackgroundAndANewItem) {
    engine::SceneObject* first = OpenPackagedPage();
    ASSERT_TRUE(first);
    engine::OffscreenFrame frame(1920, 1080);
    frame.Render();
    // A point 40 pixels in from two edges of the frame, where the background shows. The colour is
    // copied now because the same frame is rendered again for version 2.
    const engine::Color32 sky1 = frame.Pixel(40, 1040);
    EXPECT_FALSE(first->FindChild("crown"));
    engine::Object::Destroy(first);
    eng().RunFrame();

    engine::SceneObject* second = OpenNextPage(kServer / "2" / "mainapp");
    ASSERT_TRUE(second);
    // The module is still version 1's, so the new item comes with the content and needs no new
    // code.
    engine::SceneObject* crown = second->FindChild("crown");
    ASSERT_TRUE(crown);
    frame.Render();
    const engine::Color32 sky2 = frame.Pixel(40, 1040);
    // Comparing two channels tells pink from sky blue without tying the test to exact shades.
    EXPECT_GT(sky1.r, sky1.b) << "version 1's background is pink";
    EXPECT_GT(sky2.b, sky2.r) << "version 2's is sky blue";
    const engine::Vector2 at = OnScreen(*crown);
    const engine::Color32 gold = frame.Pixel(static_cast<int>(at.x), static_cast<int>(at.y) - 20);
    // Strong red with little blue can't be the sky blue background, in which blue exceeds red, so
    // something golden was drawn at this point.
    EXPECT_GT(gold.r, 200);
    EXPECT_LT(gold.b, 100) << "the crown is drawn on its shelf";
}

TEST_F(DressupTest, AQuickFlickOntoTheDollLandsThere) {
    engine::SceneObject* page = OpenPackagedPage();
    ASSERT_TRUE(page);
    engine::SceneObject* shoes = page->FindChild("shoes");
    const engine::Vector2 dollAt = OnScreen(*page->FindChild("Doll"));
    // The finger lifts 300 below the doll's centre while the shoes still trail behind. They must
    // be worn all the same, and then settle in their slot at 332 below.
    Flick(OnScreen(*shoes), {dollAt.x, dollAt.y - 300});
    EXPECT_TRUE(log_.Contains("NextPage>>> the doll wears the shoes"));
    eng().RunFrames(60);
    EXPECT_NEAR(OnScreen(*shoes).y, dollAt.y - 332, 1) << "on her feet";
}

TEST_F(DressupTest, AnItemTakenOffTheDollGoesBackToItsOwnShelf) {
    engine::SceneObject* page = OpenPackagedPage();
    ASSERT_TRUE(page);
    engine::SceneObject* hat = page->FindChild("hat");
    // Taken before the first drag, because the later drag starts from the doll and its starting
    // point is no longer the shelf.
    const engine::Vector2 shelf = OnScreen(*hat);
    const engine::Vector2 dollAt = OnScreen(*page->FindChild("Doll"));
    DragOnScreen(shelf, {dollAt.x, dollAt.y + 300});
    eng().RunFrames(60);
    ASSERT_NEAR(OnScreen(*hat).y, dollAt.y + 340, 1);
    // The finger lets go 100 to the side of the shelf and 300 below it. Coming to rest at the
    // shelf itself shows that the hat returns neither to the drop point nor to where this drag
    // began.
    DragOnScreen(OnScreen(*hat), {shelf.x - 100, shelf.y - 300}); // into the wardrobe, beside its shelf
    EXPECT_TRUE(log_.Contains("NextPage>>> the hat goes back to the wardrobe"));
    eng().RunFrames(60);
    EXPECT_NEAR(OnScreen(*hat).x, shelf.x, 1) << "not back onto the doll";
    EXPECT_NEAR(OnScreen(*hat).y, shelf.y, 1);
}

TEST_F(DressupTest, DressingEverySlotRewardsThenAsksForAnAdAndTheResetEmptiesTheDoll) {
    engine::SceneObject* page = OpenPackagedPage();
    ASSERT_TRUE(page);
    const engine::Vector2 dollAt = OnScreen(*page->FindChild("Doll"));
    auto* reward = page->FindChild("RewardBurst")->GetComponent<resident::Particle2DUGUI>();
    // The positions are noted before anything is moved. They serve as the starting points of the
    // drags and again, after the reset, as the places where the items must be.
    std::map<std::string, engine::Vector2> shelves;
    for (const char* item : {"hat", "scarf", "shoes"})
        shelves[item] = OnScreen(*page->FindChild(item));
    DragOnScreen(shelves["hat"], {dollAt.x, dollAt.y + 300});
    DragOnScreen(shelves["scarf"], {dollAt.x, dollAt.y + 180});
    // With two of the three slots filled there must be no reward yet; the shoes complete the set.
    EXPECT_FALSE(log_.Contains("NextPage>>> all dressed!"));
    DragOnScreen(shelves["shoes"], {dollAt.x, dollAt.y - 320});
    EXPECT_TRUE(log_.Contains("NextPage>>> all dressed!"));
    EXPECT_TRUE(reward->Emitter()->isPlaying());
    EXPECT_EQ(reward->configValues->maxParticles, 260) << "the look of the content's reward.pex";
    EXPECT_TRUE(ASoundPlays("reward"));
    eng().RunFrames(100); // 1.5 s later
    EXPECT_TRUE(log_.Contains("NextPage>>> asking for an ad: all_dressed"));

    // Click presses the button directly, without a pointer event.
    page->FindChild("Reset")->GetComponent<engine::Button>()->Click();
    eng().RunFrames(60);
    // Each item has to be back on its own shelf, so two items that swapped places would fail.
    for (const auto& [item, shelf] : shelves) {
        EXPECT_NEAR(OnScreen(*page->FindChild(item)).x, shelf.x, 1) << item;
        EXPECT_NEAR(OnScreen(*page->FindChild(item)).y, shelf.y, 1) << item;
    }
}

} // namespace
