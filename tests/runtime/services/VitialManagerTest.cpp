/*
 * Tests the house ads shown when no network ad is ready: which entry is drawn, the video, the end
 * image after the first tap, the close and the answer to the caller. A test puts entries and their
 * files in place with AddEntry, requests an ad with Show, waits with WaitPrepared, then taps
 * buttons or runs frames. Results are read from the analytics events, the host's calls, the stored
 * allowances and the answers collected in answers_. The entry list and the ad type live in the SDK
 * object, so they carry over from one show to the next within a test.
 */
#include "runtime/services/VitialManager.h"

#include "engine/io/Prefs.h"
#include "engine/media/AudioMixer.h"
#include "engine/media/RenderTexture.h"
#include "engine/media/VideoPlayer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransform.h"
#include "runtime/kit/AudioManager.h"
#include "runtime/platform/Util.h"
#include "tests/common/MediaFixtures.h"
#include "tests/runtime/services/ConfigBuilder.h"

using namespace services_test;
using resident::AdsType;
using resident::VitialManager;
using resident::VitialStruct;

namespace {

class VitialManagerTest : public PhoneTest {
protected:
    // A house-ad entry with its files on disk (a 400 x 200 end image, a 3 s video of 640 x 360).
    void AddEntry(const std::string& name, int rank, int frequency, bool videoOnDisk = true) {
        const auto dir = dataDir() / "sdk" / "vitial";
        testing_support::WriteBytes(dir / (name + ".png"), testing_support::MakePng(400, 200, [](int, int) {
                                        return engine::Color32{0, 0, 255, 255};
                                    }));
        if (videoOnDisk)
            testing_support::WriteBytes(dir / (name + ".mp4"), testing_support::MakeMp4({.seconds = 3}));
        VitialStruct v;
        v.store_id = "com.nwt." + name;
        // The two addresses differ only in their ending, which lets a test tell whether a tap came
        // from the video or from the end image.
        v.video_click_url = "market://details?id=com.nwt." + name + "&from=video";
        v.image_click_url = "market://details?id=com.nwt." + name + "&from=image";
        v.rank = rank;
        v.frequency = v.leftFrequency = frequency;
        v.image_name = name + ".png";
        v.video_name = name + ".mp4";
        v.image_exist = true;
        v.video_exist = videoOnDisk;
        // The list is optional and is created with the first entry. Its order is the order of the
        // AddEntry calls; selectIndex and the number in the key vitialLeftFrequency0 are positions
        // in it.
        if (!sdk().vitialList)
            sdk().vitialList.emplace();
        sdk().vitialList->push_back(v);
    }

    // Asks for a house ad, as a show request does when no network ad is ready; answers are counted.
    VitialManager* Show(AdsType type = AdsType::REWARDED) {
        sdk().adsType = type;
        VitialManager::CreateVitialAd(type, [this](bool shown) { answers_.push_back(shown); });
        // CreateVitialAd hands nothing back here, so the ad is found by its component among the
        // root objects. A closed ad can linger until frames have run, so one being destroyed is
        // skipped. Null means that no ad was created.
        for (auto* root : eng().Roots())
            if (auto* m = root->GetComponent<VitialManager>(); m && !root->IsDestroying())
                return m;
        return nullptr;
    }
    bool WaitPrepared(VitialManager* m) {
        // The badge object becomes active once the video is prepared, which needs real time and
        // not just frames. A null ad gives false, so a failed Show fails the caller's assertion
        // instead of crashing.
        return m && testing_support::RunUntilReal(eng(), [m] { return m->ad && m->ad->activeSelf(); });
    }
    std::vector<std::string> HostCalls(const std::string& method) {
        std::vector<std::string> args;
        for (auto& c : host_->calls())
            if (c.method == method)
                args.push_back(std::get<std::string>(c.args[0]));
        return args;
    }
    std::vector<std::string> SentSince(std::size_t from) {
        // The caller takes the count before the action, and this returns the events sent after it,
        // in order.
        auto names = SentNames();
        return {names.begin() + static_cast<std::ptrdiff_t>(from), names.end()};
    }
    float Volume() { return engine::AudioListener::volume(); }

    std::vector<bool> answers_;
};

TEST_F(VitialManagerTest, OnlyTheBestRankIsDrawnEachOfItsEntriesAlike) {
    AddEntry("three", 3, 5);
    AddEntry("oneA", 1, 5);
    AddEntry("oneB", 1, 5);
    AddEntry("two", 2, 5);
    AddEntry("novideo", 0, 5, false); // its image is on disk, its video not: never drawn
    std::map<int, int> drawn;
    for (int i = 0; i < 400; ++i) {
        auto* m = Show();
        ASSERT_NE(m, nullptr);
        ++drawn[m->selectIndex];
        // Removed before its video starts. The allowance is only spent when the video plays, so 5
        // is enough for 400 draws.
        engine::Object::DestroyImmediate(&m->gameObject());
        eng().RunFrame();
    }
    EXPECT_EQ(drawn.size(), 2u);
    // Positions 1 and 2 are oneA and oneB. Fair drawing gives about 200 each with a standard
    // deviation of 10, so the limit of 140 is six deviations away and chance will practically
    // never fail the test.
    EXPECT_GT(drawn[1], 140);
    EXPECT_GT(drawn[2], 140);
    EXPECT_EQ(drawn[1] + drawn[2], 400);
    EXPECT_TRUE(log_.Contains("SDKManage Video list Start: 1 1 5"));
    EXPECT_TRUE(log_.Contains("SDKManage Video list: 2 1 2 5"));
}

TEST_F(VitialManagerTest, AHouseAdInPlaceOfARewardedAdRunsToItsEndImageAndAnswersTrue) {
    AddEntry("intro", 2, 3);
    const std::size_t before = SentNames().size();
    auto* m = Show(AdsType::REWARDED);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(
        log_.Contains("SDKManage Video Play: " + (dataDir() / "sdk" / "vitial" / "intro.mp4").generic_string()));
    m->GotoStore(); // a tap before the video is ready does nothing
    EXPECT_TRUE(HostCalls("openApplicationMarket").empty());

    ASSERT_TRUE(WaitPrepared(m));
    EXPECT_TRUE(m->videoPlayer->isPlaying());
    EXPECT_EQ(m->videoPlayer->targetTexture->width(), 640);
    EXPECT_EQ(m->videoImage->texture(), m->videoPlayer->targetTexture);
    EXPECT_EQ(Volume(), 0);
    EXPECT_EQ(resident::AudioManager::Instance()->bgMusicVolume(), 0);
    // The start of the video takes one from the allowance, 3 to 2, both in the list and in the
    // stored preference.
    EXPECT_EQ((*sdk().vitialList)[0].leftFrequency, 2);
    EXPECT_EQ(engine::Prefs::GetInt("vitialLeftFrequency0"), 2);
    EXPECT_FALSE(m->closeleft->activeSelf());
    // Five seconds at 60 frames each, and two frames of margin. Until then the ad cannot be left
    // by this button.
    eng().RunFrames(5 * 60 + 2);
    EXPECT_TRUE(m->closeleft->activeSelf());

    // The start of the video has already counted as a show, so the click is measured as a
    // difference.
    const int shows = sdk().reward_show_times;
    m->closeleft->GetComponent<engine::Button>()->Click(); // the first tap: the store, from the video
    EXPECT_EQ(HostCalls("openApplicationMarket"),
              (std::vector<std::string>{"market://details?id=com.nwt.intro&from=video"}));
    EXPECT_TRUE(m->btnClose->activeSelf());
    EXPECT_EQ(m->btnClose->parent(), &m->adImage->gameObject());
    EXPECT_FALSE(m->videoPlayer->gameObject().activeSelf());
    EXPECT_EQ(m->adImage->color().a, 1);
    EXPECT_FALSE(m->closeleft->GetComponent<engine::Image>()->enabled());
    EXPECT_EQ(sdk().reward_show_times, shows + 1); // the click counts as a rewarded show
    // The first tap only moves on to the end image; the caller is answered when that is closed.
    EXPECT_TRUE(answers_.empty());

    m->btnClose->GetComponent<engine::Button>()->Click();
    EXPECT_EQ(answers_, (std::vector<bool>{true}));
    EXPECT_EQ(Volume(), 1);
    eng().RunFrames(2);
    EXPECT_EQ(engine::SceneObject::Find("vitialCanvas"), nullptr);
    EXPECT_EQ(SentSince(before),
              (std::vector<std::string>{"ads_showed", "reward_ads_showed", "zeph_vitial_video_showed",
                                        "back_to_game_after_ads_out_app", "zeph_vitial_video_clicked",
                                        "zeph_vitial_video_closed", "zeph_vitial_image_showed", "reward_ads_clicked",
                                        "zeph_vitial_image_closed", "ads_closed", "reward_ads_closed"}));
    // The third event after the request. Its name parameter joins the entry's name and rank: intro
    // with rank 2 gives "intro-rank2".
    EXPECT_EQ(Sent()[before + 2],
              (SentEvent{"zeph_vitial_video_showed", {"ads_id=" + sdk().zeph_ads_id, "name=intro-rank2"}}));
}

TEST_F(VitialManagerTest, ASecondTapOnTheEndImageOpensItsStorePageAndCloses) {
    AddEntry("intro", 1, 3);
    auto* m = Show(AdsType::INTERSTITIAL);
    ASSERT_TRUE(WaitPrepared(m));
    // The first tap lands on the video itself, not on the corner button, and must have the same
    // effect: the video's store page, then the end image.
    m->videoImage->gameObject().GetComponent<engine::Button>()->Click();
    m->adImage->gameObject().GetComponent<engine::Button>()->Click();
    EXPECT_EQ(HostCalls("openApplicationMarket"),
              (std::vector<std::string>{"market://details?id=com.nwt.intro&from=video",
                                        "market://details?id=com.nwt.intro&from=image"}));
    EXPECT_EQ(answers_, (std::vector<bool>{true}));
    auto names = SentNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "zeph_vitial_image_clicked"), names.end());
    EXPECT_EQ(names.back(), "interstitial_ads_closed");
    // The start of the video and each of the two clicks count as shows.
    EXPECT_EQ(sdk().interstitial_show_times, 3);
}

TEST_F(VitialManagerTest, AllowancesRunOutExceptUnlimitedOnes) {
    AddEntry("once", 1, 1);
    auto* m = Show();
    ASSERT_TRUE(WaitPrepared(m));
    m->OnClose();
    // The single show is used up, 1 to 0, so the next request finds no entry to draw.
    EXPECT_EQ(engine::Prefs::GetInt("vitialLeftFrequency0"), 0);
    eng().RunFrames(2);
    EXPECT_EQ(Show(), nullptr); // nothing left today: an alert and false
    EXPECT_EQ(answers_, (std::vector<bool>{true, false}));
    EXPECT_EQ(HostCalls("popAlertDialog"), (std::vector<std::string>{"Ad failed to load, please try again later."}));
    EXPECT_EQ(SentNames().back(), "reward_ads_show_failed");

    (*sdk().vitialList)[0].leftFrequency = 9999;
    // An allowance of 9999 means unlimited. Three shows must neither lower it in the list nor
    // write the preference, which keeps the 0 from the first part.
    for (int i = 0; i < 3; ++i) {
        auto* again = Show();
        ASSERT_TRUE(WaitPrepared(again));
        again->OnClose();
        eng().RunFrames(2);
    }
    EXPECT_EQ((*sdk().vitialList)[0].leftFrequency, 9999);
    EXPECT_EQ(engine::Prefs::GetInt("vitialLeftFrequency0"), 0); // untouched by the unlimited shows
}

TEST_F(VitialManagerTest, WithoutAnEntryOrAListTheRequestFails) {
    // The language is set to check the alert: a player with Traditional Chinese gets the Chinese
    // text, not the English one. The new engine has to be prepared again before use.
    RestartWith({.platform = engine::Platform::Android, .language = engine::SystemLanguage::ChineseTraditional});
    Prepare();
    sdk().vitialList.emplace();
    EXPECT_EQ(Show(AdsType::INTERSTITIAL), nullptr);
    EXPECT_EQ(HostCalls("popAlertDialog"), (std::vector<std::string>{"广告加载失败，请稍后再试。"}));
    // No list at all must behave like an empty one: the caller is answered false.
    sdk().vitialList.reset();
    Show(AdsType::BANNER);
    EXPECT_EQ(answers_, (std::vector<bool>{false, false}));
    EXPECT_EQ(SentNames().back(), "interstitial_ads_show_failed"); // a banner request sends nothing
    EXPECT_EQ(Sent().back().params.back(), "failed_reason=");
}

TEST_F(VitialManagerTest, ClosingRestoresTheSoundOnlyWhenTheAudioSwitchIsOn) {
    AddEntry("intro", 1, 9999);
    // Switched off before the show. The ad mutes the sound while it plays, and closing may bring
    // it back to 1 only if the switch is on, so here it stays 0.
    resident::Util::gSetAudio(false);
    auto* m = Show();
    ASSERT_TRUE(WaitPrepared(m));
    m->OnClose();
    EXPECT_EQ(Volume(), 0);
    EXPECT_EQ(answers_, (std::vector<bool>{true}));
}

TEST_F(VitialManagerTest, TheVideoCoversTheScreenAndTheEndImageFitsInside) {
    eng().App().SetScreenSize(2400, 1000); // wider than 2:1: the badge moves
    AddEntry("intro", 1, 3);
    auto* m = Show();
    ASSERT_TRUE(WaitPrepared(m));
    auto& video = dynamic_cast<engine::RectTransform&>(m->videoImage->transform());
    // The rectangle keeps the video's own size and the scale does the fitting. At 3.75 the video
    // is 2400 x 1350, filling the width and running over the height of 1000. The end image at 5 is
    // 2000 x 1000, so all of it stays visible.
    EXPECT_EQ(video.sizeDelta(), (engine::Vector2{640, 360}));
    EXPECT_FLOAT_EQ(video.localScale().x, 3.75f);                  // max(2400 / 640, 1000 / 360)
    EXPECT_FLOAT_EQ(m->adImage->transform().localScale().x, 5.0f); // min(2400 / 400, 1000 / 200)
    EXPECT_EQ(dynamic_cast<engine::RectTransform&>(m->ad->transform()).anchoredPosition(), (engine::Vector2{35, -35}));
}

TEST_F(VitialManagerTest, OnIOSTheAdWaitsTenSecondsThenGoesToTheStoreByItselfAndRewards) {
    struct Case {
        const char* preOrder; // "0": the app-clip presentation
        AdsType type;
    };
    for (const Case c :
         {Case{"0", AdsType::REWARDED}, Case{"1", AdsType::REWARDED}, Case{"1", AdsType::INTERSTITIAL}}) {
        // Each row gets a new engine, so entries, events and counters do not mix. The answers
        // belong to the fixture and outlive the restart, hence the clear below.
        RestartWith({.platform = engine::Platform::IOS, .identifier = kId, .version = kVersion});
        Prepare();
        answers_.clear();
        AddEntry("intro", 1, 3);
        (*sdk().vitialList)[0].pre_order = c.preOrder;
        auto* m = Show(c.type);
        ASSERT_TRUE(WaitPrepared(m)) << c.preOrder;
        // Taken after the video has started, so the list below holds only what the end of the wait
        // sends.
        const std::size_t before = SentNames().size();
        eng().RunFrames(9 * 60);
        EXPECT_FALSE(m->closeleft->activeSelf()) << c.preOrder;  // past the 5 s of the other platforms
        EXPECT_FALSE(m->videoPlayer->isPlaying()) << c.preOrder; // the 3 s video is not started over
        // With the nine seconds before, this passes the ten-second mark by two frames. No button
        // is clicked in between.
        eng().RunFrames(60 + 2);
        // The wait ends in the first tap's step: the end image and its close button, through the overlay.
        EXPECT_TRUE(m->closeleft->activeSelf()) << c.preOrder;
        EXPECT_TRUE(m->btnClose->activeSelf()) << c.preOrder;
        EXPECT_EQ(m->btnClose->parent(), &m->adImage->gameObject());
        EXPECT_FALSE(m->videoPlayer->gameObject().activeSelf());
        // The step is the same as a first tap, but on iOS it does not go through the host call
        // that opens the Android market.
        EXPECT_TRUE(HostCalls("openApplicationMarket").empty()) << c.preOrder;
        const char* clicked = c.type == AdsType::REWARDED ? "reward_ads_clicked" : "interstitial_ads_clicked";
        EXPECT_EQ(SentSince(before),
                  (std::vector<std::string>{"back_to_game_after_ads_out_app", "zeph_vitial_video_clicked",
                                            "zeph_vitial_video_closed", "zeph_vitial_image_showed", clicked}))
            << c.preOrder;
        // The reward flag is still unset after the automatic step. It is set on closing, and only
        // for a rewarded request, while the caller's answer is true for both types.
        EXPECT_FALSE(sdk().applovin.receiveReward);
        m->OnClose();
        EXPECT_EQ(answers_, (std::vector<bool>{true})) << c.preOrder;
        EXPECT_EQ(sdk().applovin.receiveReward, c.type == AdsType::REWARDED) << c.preOrder;
    }
}

TEST_F(VitialManagerTest, OnAndroidTheVideoStartsOverAtItsEnd) {
    AddEntry("intro", 1, 3);
    auto* m = Show();
    ASSERT_TRUE(WaitPrepared(m));
    // Three and a half seconds for a video of three: it has started over and stands at about 0.5
    // s, so it is playing with a time below 1.
    eng().RunFrames(3 * 60 + 30);
    EXPECT_TRUE(m->videoPlayer->isPlaying());
    EXPECT_LT(m->videoPlayer->time(), 1.0);
}

} // namespace
