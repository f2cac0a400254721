/*
 * Tests the game-facing helpers of Util against a real engine: the audio switch, item locks,
 * unlocking by an ad, player records, sounds and music from bundles, the loading page, entering a
 * sub app and the slot name tables. The tests build small asset bundles in the package directory,
 * call a helper, run frames until its callback answers, then read the result from the store, the
 * log, the host's calls or the audio manager. Most loading is asynchronous, so a result is checked
 * only after frames have run, except where a cached clip must answer at once.
 */
#include "engine/media/AudioClip.h"
#include "engine/media/AudioMixer.h"
#include "engine/media/AudioSource.h"
#include "runtime/assets/AssetBundleManager.h"
#include "runtime/assets/SQLite.h"
#include "runtime/kit/AudioManager.h"
#include "runtime/platform/Util.h"
#include "tests/common/BundleFixtures.h"
#include "tests/common/MediaFixtures.h"
#include "tests/runtime/services/ConfigBuilder.h"

using namespace services_test;
using resident::Util;

namespace {

class UtilGameTest : public PhoneTest {
protected:
    SQLiteExtension::SQLite& store() { return SQLiteExtension::SQLite::Instance(); }
    // The third argument stands in for a missing key, so a key that was never written is not
    // mistaken for a stored empty text.
    std::string Stored(const std::string& key) { return store().GetValue("mainapp", key, "<none>").value_or(""); }
    std::filesystem::path Streaming() const { return packageDir() / "StreamingAssets"; }

    // A bundle holding clips (WAV files) and templates.
    static testing_support::BundleSpec Spec(const std::string& name, const std::vector<std::string>& clips,
                                            const std::vector<std::string>& templates = {}) {
        // Clip "click" becomes the file click.wav with the asset name click. Template
        // "LoadingPage" becomes LoadingPage.json, whose object is named "[LoadingPage]", brackets
        // included; that is the name to search the scene for.
        testing_support::BundleSpec spec{name};
        for (auto& c : clips)
            spec.files.push_back({c + ".wav", engine::EntryType::AudioClip, testing_support::MakeWav({}), c});
        for (auto& t : templates)
            spec.files.push_back(
                {t + ".json", engine::EntryType::Template, testing_support::Bytes(R"({"name": "[)" + t + R"(]"})"), t});
        return spec;
    }
    // The bundles of one folder, with its manifest bundle.
    void Bundles(const std::string& folder, const std::vector<testing_support::BundleSpec>& specs) {
        // The folder is the first part of the path a bundle is asked for by: folder "mainapp" with
        // bundle "mainapp_comm.bndl" is requested as "mainapp/mainapp_comm.bndl".
        testing_support::BuildBundles(Streaming(), folder, specs);
    }
    // The texts of the alerts shown so far, oldest first. They accumulate over a test, so later
    // steps look at the last one or at the count.
    std::vector<std::string> Alerts() {
        std::vector<std::string> texts;
        for (auto& c : host_->calls())
            if (c.method == "popAlertDialog")
                texts.push_back(std::get<std::string>(c.args[0]));
        return texts;
    }
    std::size_t EffectsPlaying() {
        // Effects play on direct children of the audio manager's object. Children without an
        // AudioSource are skipped, and a source that has finished no longer counts, so call this
        // soon after the sounds start.
        auto& manager = resident::AudioManager::Instance()->gameObject();
        std::size_t n = 0;
        for (std::size_t i = 0; i < manager.childCount(); ++i)
            if (auto* s = manager.GetChild(i)->GetComponent<engine::AudioSource>(); s && s->isPlaying())
                ++n;
        return n;
    }
};

TEST_F(UtilGameTest, TheAudioSwitchIsStoredAndSetsBothVolumes) {
    EXPECT_TRUE(Util::gGetAudioIsOn());
    Util::gSetAudio(false);
    EXPECT_FALSE(Util::gGetAudioIsOn());
    EXPECT_EQ(Stored("audioToggle"), "0");
    // Two separate volumes have to follow the switch: the listener's, which is global, and the
    // background music's, which the manager keeps.
    EXPECT_EQ(engine::AudioListener::volume(), 0);
    EXPECT_EQ(resident::AudioManager::Instance()->bgMusicVolume(), 0);
    Util::gSetAudio(true);
    EXPECT_EQ(engine::AudioListener::volume(), 1);
    EXPECT_EQ(resident::AudioManager::Instance()->bgMusicVolume(), 1);
}

TEST_F(UtilGameTest, AnItemIsLockedUntilItsUnlockTimeIsStored) {
    EXPECT_TRUE(Util::gCheckItemIsLock("crown"));
    Util::gSaveItemUnlockedTime("crown");
    EXPECT_FALSE(Util::gCheckItemIsLock("crown"));
    // The unlock time is stored under the item's own name, as the text of the clock's UTC
    // milliseconds. No frame runs between the save and this read, so the two values can be
    // compared exactly.
    EXPECT_EQ(Stored("crown"), std::to_string(clock().UtcMillis()));
    EXPECT_TRUE(Util::gCheckItemIsLock("necklace"));
}

TEST_F(UtilGameTest, UnlockingByAnAdAnswersOnlyWhenTheAdRanToItsEnd) {
    // One list for all the steps below. The steps build on each other: the alerts and answers of
    // earlier ones are part of what later ones expect, so their order matters.
    std::vector<bool> answers;
    auto record = [&](bool ok) { answers.push_back(ok); };

    // No network: an alert in the player's language, and no answer.
    eng().App().SetInternetReachability(engine::NetworkReachability::NotReachable);
    Util::gUnlockByAds(record);
    eng().App().SetSystemLanguage(engine::SystemLanguage::ChineseSimplified);
    Util::gUnlockByAds(record);
    EXPECT_EQ(Alerts(), (std::vector<std::string>{"Cannot connect to Internet.Please check your internet connection.",
                                                  "请检查网络连接"}));
    // Without a network the request must stop before the placement event is sent. The list may be
    // empty here, and back() must not be called on an empty vector.
    EXPECT_TRUE(SentNames().empty() || SentNames().back() != "interstitial_ads_placement");

    // No ad to show: the ad alert, and no answer.
    eng().App().SetInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
    eng().App().SetSystemLanguage(engine::SystemLanguage::English);
    Util::gUnlockByAds(record);
    EXPECT_EQ(Alerts().back(), "Ad failed to load, please try again later.");
    // Reason and type are set although no ad could be shown, so the request did get past the
    // network check this time.
    EXPECT_EQ(sdk().showReason, "unlock_item");
    EXPECT_EQ(sdk().adsType, resident::AdsType::INTERSTITIAL);
    EXPECT_TRUE(answers.empty());

    // A network ad shown to its end: true.
    engine::AdsClient::Current().Configure({.initLatency = 0.1, .defaultUnit = {.loadLatency = 0.1, .showSeconds = 1}});
    sdk().applovin.Init();
    sdk().InitRemote(std::nullopt);
    // Wait for the ad to be loaded. A request made before that would end like the one above, with
    // an alert and no answer.
    ASSERT_TRUE(eng().RunUntil([&] { return sdk().isInterstitialReady; }, 1000));
    Util::gUnlockByAds(record);
    // 120 frames are about two seconds of engine time, enough for the ad's one second.
    eng().RunFrames(120);
    EXPECT_EQ(answers, (std::vector<bool>{true}));
    EXPECT_TRUE(log_.Contains("LockTest: Start AdsLock Unlock"));
    // Still the two network alerts and the one for the missing ad: a completed ad adds none.
    EXPECT_EQ(Alerts().size(), 3u);

    // Off the phone platforms a callback is answered at once, without an ad.
    const std::size_t sent = Sent().size();
    eng().App().SetPlatform(engine::Platform::Desktop);
    Util::gUnlockByAds(record);
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    // An unchanged event count shows that the ad path was not entered at all.
    EXPECT_EQ(Sent().size(), sent);
}

TEST_F(UtilGameTest, PlayerRecordsAreAddedOrReplacedByIndex) {
    Util::RefreshPlayerMsg({{"index", "1"}, {"name", "Ann"}}, false); // an empty store starts the array
    EXPECT_EQ(Stored("creatplayerconfig"), R"([{"index":"1","name":"Ann"}])");
    // With true the record is added at the end of the array. With false the record of the same
    // index is updated where it stands, so index 1 stays first below and also gains the new key
    // hair.
    Util::RefreshPlayerMsg({{"index", "2"}, {"name", "Bo"}}, true);
    Util::RefreshPlayerMsg({{"index", "1"}, {"name", "Anna"}, {"hair", "red"}}, false);
    Util::RefreshPlayerMsg({{"index", "9"}, {"name", "Nobody"}}, false); // no such record: unchanged
    EXPECT_EQ(Stored("creatplayerconfig"), R"([{"index":"1","name":"Anna","hair":"red"},{"index":"2","name":"Bo"}])");
    EXPECT_EQ(log_.Messages(engine::LogType::Error).back(), "RefreshPlayerMsg-----");
    for (const std::string& stored :
         {std::string("{broken"),
          // found with the fuzz target: this deep a text overflowed the stack while it was read
          "[{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + ", \"b\": 1}]"}) {
        // Written straight to the store, past RefreshPlayerMsg, as a damaged save would be. The
        // exception has to come before any write, so the stored text must be the same afterwards.
        store().SetValue("mainapp", "creatplayerconfig", stored);
        EXPECT_THROW(Util::RefreshPlayerMsg({{"index", "1"}}, true), std::invalid_argument);
        EXPECT_EQ(Stored("creatplayerconfig"), stored);
    }
}

TEST_F(UtilGameTest, TwoSoundsBeforeTheirBundleArrivesBothPlayAndTheClipIsCachedOnce) {
    Bundles("mainapp", {Spec("mainapp_comm.bndl", {"click"})});
    std::vector<std::shared_ptr<engine::AudioClip>> got;
    // Both requests are made before a frame runs, so both wait for the same bundle. PlaySoundName
    // takes only the clip's name and looks in mainapp_comm.bndl; PlaySound gets that path spelled
    // out. They must therefore end in one shared clip.
    Util::PlaySoundName("click", 1, 0, [&](const auto& clip) { got.push_back(clip); });
    Util::PlaySound("mainapp/mainapp_comm.bndl", "click", 0.5f, 0, [&](const auto& clip) { got.push_back(clip); });
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(eng().RunUntil([&] { return got.size() == 2; }, 100));
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(Util::audioTab().size(), 1u);
    // The cache key is the bundle path followed directly by the clip name, with no separator.
    EXPECT_EQ(Util::audioTab().at("mainapp/mainapp_comm.bndlclick"), got[0]);
    EXPECT_EQ(EffectsPlaying(), 2u);

    Util::PlaySoundName("click", 1, 0, [&](const auto& clip) { got.push_back(clip); }); // cached: at once
    EXPECT_EQ(got.size(), 3u);

    // A clip missing from a bundle that did load is answered with null and logged. That differs
    // from a missing bundle, tested below, where the callback is not called at all.
    Util::PlaySoundName("nope", 1, 0, [&](const auto& clip) { got.push_back(clip); });
    eng().RunFrames(2);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got.back(), nullptr);
    EXPECT_TRUE(log_.Contains("音效不存在mainapp/mainapp_comm.bndl   nope"));

    Util::PlaySound("mainapp/missing.bndl", "click", 1, 0, [&](const auto& clip) { got.push_back(clip); });
    eng().RunFrames(5);
    EXPECT_EQ(got.size(), 4u); // no bundle: no answer
}

TEST_F(UtilGameTest, AClipDestroyedWithItsBundleIsLookedUpAgain) {
    Bundles("mainapp", {Spec("mainapp_comm.bndl", {"click"}), Spec("mainapp_bgm.bndl", {"home"})});
    auto* audio = resident::AudioManager::Instance();
    std::shared_ptr<engine::AudioClip> answered;
    // One way of playing a clip: its key in the audio cache, the call that starts it, and a reader
    // for the clip it ended up with.
    struct Case {
        const char* key;
        std::function<void()> play;
        std::function<std::shared_ptr<engine::AudioClip>()> played;
    };
    auto answer = [&] { return answered; };
    const Case cases[] = {
        {"mainapp/mainapp_comm.bndlclick",
         [&] { Util::PlaySoundName("click", 1, 0, [&](const auto& clip) { answered = clip; }); }, answer},
        {"mainapp/mainapp_comm.bndlclick",
         [&] {
             Util::PlayMusic(
                 "click",
                 [&](const auto& handle) { answered = handle ? audio->GetMusicByGUID(*handle)->clip() : nullptr; }, 1,
                 true);
         },
         answer},
        {"mainapp/mainapp_bgm.bndlhome", [] { Util::PlayBGM("home"); },
         [&] { return audio->BgmAudioSource()->clip(); }},
    };
    for (const Case& c : cases) {
        // Cleared so that the wait below cannot be satisfied by the clip of the row before.
        answered = nullptr;
        c.play();
        ASSERT_TRUE(eng().RunUntil([&] { return c.played() != nullptr; }, 100)) << c.key;
        // Holding the pointer keeps the destroyed clip's object in memory. IsDestroyed can still
        // be asked, and a new clip cannot get the same address and pass for the old one.
        const auto first = c.played();
        resident::AssetBundleManager::Instance()->DisposeAll(); // as the launch does before the game starts
        ASSERT_TRUE(first->IsDestroyed()) << c.key;

        c.play(); // the bundle is loaded again for it
        ASSERT_TRUE(eng().RunUntil([&] { return c.played() != first; }, 100)) << c.key;
        // The wait above also ends when the played clip turns null, so null has to be ruled out
        // separately.
        ASSERT_TRUE(c.played()) << c.key;
        EXPECT_FALSE(c.played()->IsDestroyed()) << c.key;
        EXPECT_EQ(Util::audioTab().at(c.key), c.played()) << c.key;
        // Leaves a destroyed clip in the cache for the next row too. The second row uses the same
        // key as the first, so it already starts from a stale entry.
        resident::AssetBundleManager::Instance()->DisposeAll();
    }
}

TEST_F(UtilGameTest, MusicAndBackgroundMusicFromTheirBundles) {
    Bundles("mainapp", {Spec("mainapp_comm.bndl", {"theme"}), Spec("mainapp_bgm.bndl", {"home"})});
    Bundles("level12", {Spec("level12_bgm.bndl", {"x"})});
    // Answered in whatever order the bundle manager answers its waiting requests.
    std::map<std::string, std::optional<std::string>> handles;
    Util::PlayMusic(
        "theme", [&](const auto& h) { handles["theme"] = h; }, 0.7f, true);
    Util::PlayMusic(
        "none", [&](const auto& h) { handles["none"] = h; }, 1, false);
    // Counts answers, not successes: a missing clip still adds its key, with an empty handle. This
    // tells "answered with nothing" apart from "not answered yet".
    ASSERT_TRUE(eng().RunUntil([&] { return handles.size() == 2; }, 100));
    ASSERT_TRUE(handles["theme"].has_value());
    auto* channel = resident::AudioManager::Instance()->GetMusicByGUID(*handles["theme"]);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->loop());
    EXPECT_FLOAT_EQ(channel->volume(), 0.7f);
    EXPECT_FALSE(handles["none"].has_value());

    // The number selects both folder and bundle: 12 leads to level12/level12_bgm.bndl.
    Util::PlaySubBGM(12, "x");
    eng().RunUntil([] { return Util::audioTab().count("level12/level12_bgm.bndlx") == 1; }, 100);
    auto* bgm = resident::AudioManager::Instance()->BgmAudioSource();
    EXPECT_EQ(bgm->clip(), Util::audioTab().at("level12/level12_bgm.bndlx"));
    EXPECT_TRUE(bgm->isPlaying());
    Util::PlayBGM("absent");
    eng().RunFrames(5);
    EXPECT_TRUE(log_.Contains("BGM不存在mainapp/mainapp_bgm.bndl   absent"));
    Util::PlayBGM("home");
    // Uses the subscript and not at(), because the key may be missing during the first frames and
    // at() would throw.
    eng().RunUntil([&] { return bgm->clip() == Util::audioTab()["mainapp/mainapp_bgm.bndlhome"]; }, 100);
    EXPECT_EQ(bgm->clip()->name(), "home");
}

TEST_F(UtilGameTest, TheLoadingPageComesFromItsBundle) {
    int called = 0;
    Util::LoadScene([&] { ++called; });
    eng().RunFrames(5);
    EXPECT_EQ(called, 0); // no bundle: no page, no call

    Bundles("mainapp", {Spec("mainapp_loadingpage_assets.bndl", {}, {"LoadingPage"})});
    Util::LoadScene([&] { ++called; });
    ASSERT_TRUE(eng().RunUntil([&] { return called == 1; }, 100));
    auto* page = engine::SceneObject::Find("[LoadingPage]");
    ASSERT_NE(page, nullptr);
    // The page must be a root object at scale 1, not a child of something that could scale it or
    // take it along when destroyed.
    EXPECT_EQ(page->parent(), nullptr);
    EXPECT_EQ(page->transform().localScale(), (engine::Vector3{1, 1, 1}));
}

TEST_F(UtilGameTest, EnteringASubAppStoresItAndLoadsTheLoadingScene) {
    bool loaded = false;
    eng().RegisterScene("MainApp_LoadingPage", [&] { loaded = true; });
    auto* page = engine::SceneObject::Create("[LoadingPage]");
    // Such an object survives a scene change by itself, so its absence after the load shows that
    // it was removed deliberately.
    page->DontDestroyOnLoad();
    // The app name is stored in lower case, "Level3" as "level3", while the bundle and scene names
    // are kept as given. The version comes as text and is stored as the number 12.
    Util::gEnterApp("Level3", "level3/level3.bndl", "Level3Scene", "12");
    EXPECT_EQ(Stored("nextApp"), "level3");
    EXPECT_EQ(Stored("nextAppBundleName"), "level3/level3.bndl");
    EXPECT_EQ(Stored("nextAppSceneName"), "Level3Scene");
    EXPECT_EQ(store().GetValue("mainapp", "nextAppVersion", 0), 12);
    eng().RunFrames(2);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(engine::SceneObject::Find("[LoadingPage]"), nullptr);

    loaded = false;
    // "v4" is not a number. The exception comes after the app name is stored but before the
    // version is written and the scene is loaded, so the name is already level4 while the version
    // is still 12.
    EXPECT_THROW(Util::gEnterApp("Level4", "level4/level4.bndl", "Level4Scene", "v4"), std::invalid_argument);
    EXPECT_EQ(Stored("nextApp"), "level4");
    EXPECT_EQ(store().GetValue("mainapp", "nextAppVersion", 0), 12);
    eng().RunFrames(2);
    EXPECT_FALSE(loaded);
}

TEST_F(UtilGameTest, SlotNameTables) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(Util::defaultCloth,
              (Names{"dabil", "dabir", "xiaobil", "xiaobir", "xiaotuil", "xiaotuir", "datuil", "datuir"}));
    EXPECT_EQ(Util::defaultBody, (Names{"face_1", "body_1", "datuir_1", "xiaotuir_1", "datuil_1", "xiaotuil_1",
                                        "dabil_1", "dabir_1", "xiaobil_1", "xiaobir_1", "handr_1", "handl_1"}));
    EXPECT_EQ(Util::resetHair, (Names{"1_b_1", "hairback", "1_11", "hair"}));
    const Names resetCloth{"dabil1",    "dabir1",  "xiaobil1", "xiaobir1", "xiaotuil1",
                           "xiaotuir1", "datuil1", "datuir1",  "yifuback"};
    EXPECT_EQ(Util::resetCloth, resetCloth);
    // allReset begins with all of resetCloth in the same order, then adds its own names. The
    // vectors are compared in order, so a change to resetCloth must be made at the same place in
    // allReset.
    Names allReset = resetCloth;
    for (auto* name : {"crown", "necklace", "huzi", "earing", "zhouwen", "glasses", "hairpin", "biaoqing", "saihong",
                       "tousha", "xin", "face_mask", "handl1", "handr1"})
        allReset.push_back(name);
    EXPECT_EQ(Util::allReset, allReset);
}

} // namespace
