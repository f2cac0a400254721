/*
 * Runs the ads services against a scripted ads client and checks when units load and reload, how a
 * show request is answered, and which consent signals go out. StartAds scripts the client and
 * starts the load pass; tests then run frames until a flag, a status or a log line appears, and
 * compare the events sent through analytics. Times are in game seconds, and the limits given to
 * RunUntil are frame counts. RestartWith begins a fresh run, so the client has to be scripted
 * again after it, and analytics made ready again where events are compared.
 */
#include "runtime/services/ApplovinManager.h"

#include "runtime/services/SDKManager.h"
#include "runtime/services/ServicesSettings.h"
#include "tests/runtime/services/ServicesFixture.h"

using namespace services_test;
using resident::AdsStatus;
using resident::AdsType;
using resident::SDKManager;

namespace {

class ApplovinManagerTest : public ServicesTest {
protected:
    // With analytics ready from the start, events go straight out instead of queuing, so tests can
    // read them right after the step that causes them.
    void SetUp() override { ReadyAnalytics(); }

    SDKManager& sdk() { return SDKManager::Instance(); }
    resident::ApplovinManager& ads() { return sdk().applovin; }
    double Now() { return eng().GetTime().time; }

    // Scripts the ads client, makes the built-in interstitial units these and starts the network ads.
    void StartAds(std::vector<std::string> units, engine::AdsSettings settings = {}) {
        // Overrides any latency the caller put in the settings, so each test started here shares
        // the same start-up delay.
        settings.initLatency = 0.1;
        // The client's script and the unit list must be in place before Init and InitRemote begin
        // to use them.
        engine::AdsClient::Current().Configure(std::move(settings));
        resident::ServicesSettings::Current().interstitialUnits = std::move(units);
        ads().Init();
        // Without a remote configuration, the built-in list set above is the one that gets loaded.
        sdk().InitRemote(std::nullopt);
    }
    // Waits for exactly this many ready units, counted over the whole adsList whatever their type.
    // The ASSERT leaves only this helper when it fails; the calling test goes on.
    void WaitLoaded(std::size_t count) {
        ASSERT_TRUE(eng().RunUntil(
            [&] {
                std::size_t ready = 0;
                for (auto& a : ads().adsList)
                    ready += a.status == AdsStatus::Ready;
                return ready == count;
            },
            2000));
    }
    // When the first log line holding the text was written, in game seconds; runs frames until then.
    double TimeOf(const std::string& text) {
        // A line that is already in the log gives the present time, not the time it was written,
        // so calls have to follow the order in which the lines are expected.
        eng().RunUntil([&] { return log_.Contains(text); }, 2000);
        return Now();
    }
    std::size_t Count(const std::string& name) {
        auto names = SentNames();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }
};

// The first unit's load latency: longer and shorter than the second's least wait.
class LoadSpacingTest : public ApplovinManagerTest, public testing::WithParamInterface<double> {};

TEST_P(LoadSpacingTest, UnitsLoadOneAtATimeAtLeastASecondApart) {
    engine::AdsSettings settings;
    // Only the first unit's latency varies, since it decides what the second unit has to wait for.
    settings.units["u1"].loadLatency = GetParam();
    StartAds({"u1", "u2"}, settings);
    const double first = TimeOf("SDKManage init LoadAds 0");
    const double loaded = TimeOf("Interstitial ad loaded with response : unit u1");
    const double second = TimeOf("SDKManage init LoadAds 1");
    EXPECT_GE(second, loaded);
    // The small tolerance absorbs rounding in the summed frame times.
    EXPECT_GE(second - first, 1.0 - 1e-6);
    // The second load is due at the later of two moments. With a latency of 1.5 the first unit
    // loads at about first + 1.5, which decides; with 0.2 it loads early and first + 1.0 decides.
    // The load must then follow within 0.15.
    EXPECT_LT(second - std::max(loaded, first + 1.0), 0.15);
    ASSERT_TRUE(eng().RunUntil([&] { return sdk().isInterstitialReady; }, 2000));
    // The unit was given as plain "u1", without a prefix, and is still listed under this platform.
    EXPECT_EQ(ads().adsList[0].platform, "KORVA");
    EXPECT_EQ(ads().adsList[1].status, AdsStatus::Ready);
    EXPECT_EQ(Count("interstitial_ads_request"), 2u);
    EXPECT_EQ(Count("interstitial_ads_loaded"), 2u);
}

INSTANTIATE_TEST_SUITE_P(FirstLatency, LoadSpacingTest, testing::Values(1.5, 0.2));

TEST_F(ApplovinManagerTest, AUnitFailingAgainWhileFirstInTheReloadListIsListedOnce) {
    engine::AdsSettings settings;
    settings.units["u1"] = {.fill = false, .loadError = "No fill.", .loadLatency = 0.1};
    // Only the client is scripted here, without StartAds, so no load pass or reload loop is
    // started that could touch failList between the steps.
    engine::AdsClient::Current().Configure(settings);
    ads().AddAdsItem("KORVA-u1", AdsType::INTERSTITIAL, AdsStatus::Wait);
    auto loadAndWait = [&] {
        ads().LoadAds(0);
        // LoadAds lowers the flag and the end of the load raises it again, even when the load
        // failed. It therefore means that loading is over, not that an ad is available.
        EXPECT_FALSE(ads().interstitialReady);
        eng().RunUntil([&] { return ads().interstitialReady; }, 200);
    };
    loadAndWait();
    loadAndWait();
    // Two failures in a row leave a single entry, held without the "KORVA-" prefix the unit was
    // added with.
    EXPECT_EQ(ads().failList, (std::deque<std::string>{"u1"}));
    EXPECT_EQ(ads().adsList[0].status, AdsStatus::Fail);
    ads().failList = {"v"}; // another unit first: the failure is appended
    loadAndWait();
    EXPECT_EQ(ads().failList, (std::deque<std::string>{"v", "u1"}));
    EXPECT_EQ(Sent().back(),
              (SentEvent{"interstitial_ads_loaded_failed", {"ads_id=u1", "ads_number=0", "failed_reason=No fill."}}));
    EXPECT_TRUE(log_.Contains("interstitial ad failed to load an ad with error : No fill."));
}

TEST_F(ApplovinManagerTest, EveryShowRequestIsAnsweredExactlyOnce) {
    // The answer tells whether an ad was shown, not whether a reward was earned: the rewarded case
    // without a reward still expects true. A banner request is answered false and sends no events.
    struct Case {
        const char* what;
        AdsType type;
        engine::AdUnitScript unit;
        bool answer;
        // Covers the events up to the moment of the answer. For a shown ad the list ends with a
        // new request, so the unit's reload is already under way when the caller hears back.
        std::vector<std::string> events; // what the request sent, in order
        bool houseAds = false;           // a house-ad list without an eligible entry
    } cases[] = {
        {"shown to its end",
         AdsType::INTERSTITIAL,
         {.showSeconds = 1},
         true,
         {"interstitial_ads_placement", "ads_showed", "interstitial_ads_showed", "ads_closed",
          "interstitial_ads_closed", "interstitial_ads_request"}},
        {"fails to open",
         AdsType::INTERSTITIAL,
         {.opens = false},
         false,
         {"interstitial_ads_placement", "ads_show_failed", "interstitial_ads_show_failed"}},
        {"no fill, no house ad",
         AdsType::INTERSTITIAL,
         {.fill = false},
         false,
         {"interstitial_ads_placement", "ads_show_failed", "interstitial_ads_show_failed"}},
        {"rewarded without a reward",
         AdsType::REWARDED,
         {.showSeconds = 1, .reward = std::nullopt},
         true,
         {"reward_ads_placement", "ads_showed", "reward_ads_showed", "ads_closed", "reward_ads_closed",
          "reward_ads_request"}},
        {"no fill, no eligible house ad",
         AdsType::REWARDED,
         {.fill = false},
         false,
         {"reward_ads_placement", "ads_show_failed", "reward_ads_show_failed"},
         true},
        {"banner", AdsType::BANNER, {}, false, {}},
    };
    for (auto& c : cases) {
        // A fresh run for each case keeps units, events and waiting answers of the previous one
        // out of it.
        RestartWith({});
        ReadyAnalytics();
        engine::AdsSettings settings;
        settings.defaultUnit = c.unit;
        // Set after the case's script, because assigning the script replaces the whole default
        // unit, latency included. The default applies to both u1 and r1.
        settings.defaultUnit.loadLatency = 0.1;
        StartAds({"u1"}, settings);
        // The built-in list holds interstitial units only, so the rewarded one is added by hand.
        ads().AddAdsItem("KORVA-r1", AdsType::REWARDED, AdsStatus::Wait);
        sdk().LoadRewardAds();
        if (c.houseAds)
            sdk().vitialList.emplace();
        // Both load passes finish first, so their own request events fall before the mark taken
        // next.
        eng().RunUntil([&] { return sdk().isInterstitialReady && sdk().isRewardedReady; }, 2000);
        const std::size_t before = Sent().size();
        std::size_t atAnswer = 0;
        int answers = 0;
        // Starts as the opposite of the expected value, so a callback that never runs cannot pass
        // for a right answer.
        bool answer = !c.answer;
        sdk().ShowAds(c.type, "level_end", [&](bool shown) {
            ++answers;
            answer = shown;
            // Noted inside the callback, which cuts off the events that later reloads send. If no
            // answer came it would stay 0 and the loop below would collect nothing.
            atAnswer = Sent().size();
        });
        eng().RunFrames(600); // long past the show and the reloads after it
        EXPECT_EQ(answers, 1) << c.what;
        EXPECT_EQ(answer, c.answer) << c.what;
        std::vector<std::string> events;
        auto sent = Sent();
        for (std::size_t i = before; i < atAnswer; ++i)
            events.push_back(sent[i].name);
        EXPECT_EQ(events, c.events) << c.what;
    }
}

TEST_F(ApplovinManagerTest, ASecondRequestWhileAnAdIsOnScreenTakesOverTheAnswer) {
    engine::AdsSettings settings;
    settings.defaultUnit.loadLatency = 0.1;
    // The first ad closes after one second while the second still has time to run, so the first
    // close is the one that meets the replaced callback.
    settings.units["u1"].showSeconds = 1;
    settings.units["u2"].showSeconds = 3;
    StartAds({"u1", "u2"}, settings);
    WaitLoaded(2);
    int first = 0, second = 0;
    std::optional<AdsStatus> closedStatus;
    sdk().ShowAds(AdsType::INTERSTITIAL, "a", [&](bool) { ++first; });
    // Gives the first ad a few frames on screen; u1 is then in use and the next request has to go
    // to u2.
    eng().RunFrames(10);
    sdk().ShowAds(AdsType::INTERSTITIAL, "b", [&](bool) {
        ++second;
        // Read inside the callback, because a later reload would change the status again. At the
        // answer the closed unit is already back to Wait.
        closedStatus = ads().adsList[0].status;
    });
    EXPECT_TRUE(log_.Contains("SDKManage ShowInterstitial u2"));
    // At 60 frames a second this is about 6.7 seconds, longer than both shows.
    eng().RunFrames(400);
    EXPECT_EQ(first, 0);  // replaced: never answered
    EXPECT_EQ(second, 1); // answered by the first ad's close; the second's close finds no answer waiting
    EXPECT_EQ(closedStatus, AdsStatus::Wait);
    EXPECT_FALSE(static_cast<bool>(ads().onHide));
}

TEST_F(ApplovinManagerTest, ReadyAdaptersGetTheirPartnersConsent) {
    const std::string vungle = "com.example.mediation.vungle.VungleAdapter";
    const std::string iron = "com.example.mediation.ironsource.IronAdapter";
    const std::string fyber = "com.example.mediation.fyber.FyberAdapter";
    const std::string own = "com.example.mediation.engine.EngineAdapter";
    const std::string other = "com.example.mediation.other.OtherAdapter";
    using engine::AdapterState;
    engine::AdsSettings settings;
    settings.initLatency = 0.1;
    settings.adapters = {{vungle, AdapterState::Ready},
                         {iron, AdapterState::Ready},
                         {fyber, AdapterState::NotReady},
                         {own, AdapterState::Ready},
                         {other, AdapterState::Ready}};
    engine::AdsClient::Current().Configure(settings);
    ads().Init();
    eng().RunUntil([&] { return ads().isInit; }, 100);
    eng().RunFrames(2);
    // Signals come in the order of the adapter list. The adapter that is not ready and the one
    // without a known marker add none.
    EXPECT_EQ(engine::AdsClient::Current().consentSignals(),
              (std::vector<engine::ConsentSignal>{{vungle, "gdprStatus", "consent"},
                                                  {vungle, "gdprMessageVersion", "v1.0.0"},
                                                  {vungle, "ccpaStatus", "true"},
                                                  {iron, "consent", "true"},
                                                  {iron, "do_not_sell", "true"},
                                                  {own, "gdpr.consent", "true"},
                                                  {own, "privacy.consent", "true"}}));
    EXPECT_TRUE(log_.Contains("Adapter: " + fyber + " not ready."));
    EXPECT_TRUE(log_.Contains("Adapter: " + other + " is initialized."));

    RestartWith({});
    settings.adapters = {{other, AdapterState::Ready}};
    engine::AdsClient::Current().Configure(settings);
    ads().Init();
    eng().RunUntil([&] { return ads().isInit; }, 100);
    EXPECT_TRUE(ads().isInit); // no marker: no consent, but the client is up
    EXPECT_TRUE(engine::AdsClient::Current().consentSignals().empty());

    RestartWith({});
    // With its only adapter not ready, the service does not count as initialised, whereas above
    // one unready adapter among ready ones did not hold it back. The 30 frames are half a second,
    // well past the latency of 0.1.
    settings.adapters = {{other, AdapterState::NotReady}};
    engine::AdsClient::Current().Configure(settings);
    ads().Init();
    eng().RunFrames(30);
    EXPECT_FALSE(ads().isInit);
}

TEST_F(ApplovinManagerTest, TheReloadLoopReloadsFailedAndUsedUnitsOnItsTimer) {
    engine::AdsSettings settings;
    settings.defaultUnit.loadLatency = 0.1;
    // This entry stands in place of the default unit, so it needs a latency of its own.
    settings.units["u1"] = {.fill = false, .loadLatency = 0.1};
    StartAds({"u1"}, settings);
    eng().RunUntil([&] { return sdk().isInterstitialReady; }, 2000);
    // The first pass ends with u1 failed, and the wait for the reload is measured from here.
    const double passEnd = Now();
    const double reload = TimeOf("SDKManage Load Fail Ads u1");
    EXPECT_NEAR(reload - passEnd, 5.1, 0.05);
    // The unit leaves the list when its reload starts, not when it ends; the failure below puts it
    // back.
    EXPECT_TRUE(ads().failList.empty());
    eng().RunUntil([&] { return ads().interstitialReady; }, 100);
    EXPECT_EQ(ads().failList, (std::deque<std::string>{"u1"})); // failed again: queued for the next period
}

TEST_F(ApplovinManagerTest, RewardedUnitsLoadOnceTheGameAddsThem) {
    engine::AdsSettings settings;
    settings.defaultUnit.loadLatency = 0.1;
    settings.defaultUnit.showSeconds = 1;
    engine::AdsClient::Current().Configure(settings);
    ads().Init();
    // Called while no rewarded unit exists. The request stays open: the unit added later is loaded
    // without a second call.
    sdk().LoadRewardAds();
    eng().RunFrames(60);
    EXPECT_FALSE(sdk().isRewardedReady); // nothing to load yet
    ads().AddAdsItem("KORVA-r1", AdsType::REWARDED, AdsStatus::Wait);
    const double added = Now();
    const double load = TimeOf("SDKManage init LoadAds 0");
    // The load follows about two seconds after the unit was added, not in the same frame.
    EXPECT_NEAR(load - added, 2.0, 0.15);
    WaitLoaded(1);
    bool answer = false;
    sdk().ShowAds(AdsType::REWARDED, "unlock_item", [&](bool shown) { answer = shown; });
    // Two seconds of frames, enough for the one-second show to end and be answered.
    eng().RunFrames(120);
    EXPECT_TRUE(answer);
    EXPECT_TRUE(log_.Contains("Rewarded ad rewarded the user. Type: reward, amount: 1."));
    EXPECT_TRUE(log_.Contains("SDKManage ShowRewardedAd r1"));
}

TEST_F(ApplovinManagerTest, InTheEditorARequestIsAnsweredTrueAtOnce) {
    RestartWith({.platform = engine::Platform::Editor});
    int answers = 0;
    // Adding the bool counts only true answers, so 1 means a single true one. No frame runs before
    // the check, so the answer comes within the ShowAds call.
    SDKManager::Instance().ShowAds(AdsType::REWARDED, "x", [&](bool shown) { answers += shown; });
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(SDKManager::Instance().showReason.empty());
}

} // namespace
