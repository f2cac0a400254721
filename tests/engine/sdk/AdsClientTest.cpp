/*
 * Drives an ads client whose answers are scripted by settings for each unit, and checks the
 * content, order, timing and thread of its callbacks. A typical test scripts a unit, loads it,
 * attaches recorders to the ad, shows it and runs frames until the expected notifications have
 * arrived. Loading and showing return before anything is reported, so the engine has to advance
 * before results can be checked. The recorders write into the fixture, which keeps one event list
 * across all ads of a test.
 */
#include "engine/sdk/AdsClient.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/RectTransform.h"
#include "tests/common/EngineFixture.h"

using namespace engine;

namespace {

class AdsClientTest : public testing_support::EngineTest {
protected:
    AdsClient& ads() { return AdsClient::Current(); }
    // Real time rather than game time, so the measured latencies still count up when a test sets
    // the time scale to 0.
    double Now() { return eng().GetTime().realtimeSinceStartup; }

    // The outcome of one load: on success an ad and an empty error, on failure a null ad and the
    // message. The -1 stands until an answer has arrived.
    struct Loaded {
        std::shared_ptr<FullScreenAd> ad;
        std::string error;
        double seconds = -1; // from the request to the answer
    };

    // Loads a unit and waits for the answer (at most 10 s of engine time).
    Loaded Load(AdFormat format, const std::string& unit) {
        Loaded loaded;
        bool answered = false;
        // Taken before the request, so the measured time includes the whole wait.
        const double start = Now();
        auto done = [&](std::shared_ptr<FullScreenAd> ad, const std::string& error) {
            EXPECT_TRUE(eng().IsMainThread());
            loaded = {std::move(ad), error, Now() - start};
            answered = true;
        };
        if (format == AdFormat::Interstitial)
            ads().LoadInterstitialAd(unit, done);
        else
            ads().LoadRewardedAd(unit, done);
        EXPECT_FALSE(answered) << "answers come in a later frame";
        // 600 frames for 10 s means 60 frames a second. The other frame limits read the same way:
        // 120 frames are 2 s.
        EXPECT_TRUE(eng().RunUntil([&] { return answered; }, 600)) << unit;
        return loaded;
    }

    // Records every notification of the ad, in order, and whether each came on the main thread.
    void Record(FullScreenAd& ad) {
        // Each handler keeps its own copy of this function, so it stays valid after Record
        // returns. The copies share the fixture's event list through the captured pointer.
        auto note = [this](std::string what) {
            events.push_back(std::move(what));
            allOnMain = allOnMain && eng().IsMainThread();
        };
        ad.onFullScreenContentOpened = [note] { note("opened"); };
        ad.onImpressionRecorded = [note] { note("impression"); };
        ad.onPaid = [note](const AdValue& v) { note("paid " + std::to_string(v.valueMicros) + " " + v.currencyCode); };
        ad.onClicked = [note] { note("clicked"); };
        ad.onFullScreenContentClosed = [note] { note("closed"); };
        ad.onFullScreenContentFailed = [note](const std::string& e) { note("failed: " + e); };
        // The reward callback is not a handler of the ad but an argument of Show, so it is kept in
        // the fixture for the test to pass on.
        reward = [note](const Reward& r) {
            note("reward " + r.type + " " + std::to_string(static_cast<int>(r.amount)));
        };
    }

    // Looks at root objects only and leaves out those being destroyed, so a screen stops counting
    // as soon as its destruction is requested.
    static std::vector<AdScreen*> Screens() {
        std::vector<AdScreen*> found;
        for (auto* root : Engine::Current().Roots())
            if (auto* s = root->GetComponent<AdScreen>(); s && !root->IsDestroying())
                found.push_back(s);
        return found;
    }

    std::vector<std::string> events;
    // Once one notification arrives on another thread this stays false, so a single check at the
    // end of a test covers them all.
    bool allOnMain = true;
    std::function<void(const Reward&)> reward;
};

// The scripted 0.5 s is 30 frames. The upper bound of 0.55 leaves three more for the answer to be
// delivered, while the 120-frame limit only keeps a missing answer from hanging the test.
TEST_F(AdsClientTest, InitialisationAnswersTheAdaptersInOrderAfterItsLatency) {
    ads().Configure({.adapters = {{"com.example.vungle.Adapter", AdapterState::Ready},
                                  {"com.example.other.Adapter", AdapterState::NotReady}},
                     .initLatency = 0.5});
    std::optional<AdapterStatusMap> answer;
    double seconds = 0;
    const double start = Now();
    ads().Initialize([&](const AdapterStatusMap& adapters) {
        EXPECT_TRUE(eng().IsMainThread());
        answer = adapters;
        seconds = Now() - start;
    });
    ASSERT_TRUE(eng().RunUntil([&] { return answer.has_value(); }, 120));
    EXPECT_EQ(*answer, ads().settings().adapters);
    EXPECT_GE(seconds, 0.5);
    EXPECT_LT(seconds, 0.55);
}

TEST_F(AdsClientTest, LoadsFillOrFailAsScriptedAfterTheirLatency) {
    // Fields that are not named keep their defaults, so each script states just what its test
    // depends on.
    ads().settings().units["slow"] = {.loadLatency = 1.5};
    ads().settings().units["empty"] = {.fill = false, .loadError = "No fill from the network.", .loadLatency = 0.25};
    eng().GetTime().timeScale = 0; // a paused game still gets its ads

    auto slow = Load(AdFormat::Interstitial, "slow");
    ASSERT_TRUE(slow.ad);
    EXPECT_EQ(slow.error, "");
    EXPECT_EQ(slow.ad->format(), AdFormat::Interstitial);
    EXPECT_EQ(slow.ad->unitId(), "slow");
    EXPECT_TRUE(slow.ad->CanShowAd());
    EXPECT_EQ(slow.ad->responseInfo(), "unit slow, adapter engine.sdk.ads.DefaultAdapter, response 1");
    EXPECT_GE(slow.seconds, 1.5);
    EXPECT_LT(slow.seconds, 1.55);

    // A failed load still answers after its own latency, with a null ad and the scripted message.
    auto empty = Load(AdFormat::Rewarded, "empty");
    EXPECT_FALSE(empty.ad);
    EXPECT_EQ(empty.error, "No fill from the network.");
    EXPECT_GE(empty.seconds, 0.25);

    auto unlisted = Load(AdFormat::Rewarded, "any-other-unit"); // the default unit fills
    ASSERT_TRUE(unlisted.ad);
    EXPECT_EQ(unlisted.ad->format(), AdFormat::Rewarded);
    EXPECT_GE(unlisted.seconds, ads().settings().defaultUnit.loadLatency);
}

TEST_F(AdsClientTest, AShownAdIsAFullScreenObjectUntilItCloses) {
    // Set before the ad is shown, because the ad's screen is later expected to have exactly this
    // size.
    eng().App().SetScreenSize(1280, 720);
    ads().settings().units["r1"] = {.loadLatency = 0.1,
                                    .showSeconds = 2,
                                    .paid = AdValue{2500, "EUR"},
                                    .click = true,
                                    .reward = Reward{"coins", 5}};
    auto ad = Load(AdFormat::Rewarded, "r1").ad;
    ASSERT_TRUE(ad);
    Record(*ad);

    const double shownAt = Now();
    ad->Show(reward);
    EXPECT_FALSE(ad->CanShowAd());
    EXPECT_TRUE(events.empty()) << "nothing is raised inside Show";
    EXPECT_TRUE(Screens().empty());

    // A single frame raises all four opening notifications, so their order comes from the client
    // and not from timing.
    eng().RunFrame();
    EXPECT_EQ(events, (std::vector<std::string>{"opened", "impression", "paid 2500 EUR", "clicked"}));
    auto screens = Screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0]->unitId(), "r1");
    EXPECT_EQ(screens[0]->format(), AdFormat::Rewarded);
    // The ad's own handle and the search through the roots must lead to the same object.
    EXPECT_EQ(&screens[0]->gameObject(), ad->screen().Get());
    EXPECT_EQ(screens[0]->gameObject().name(), "AdScreen");
    auto* rect = dynamic_cast<RectTransform*>(&screens[0]->gameObject().transform());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->rect().width, 1280);
    EXPECT_EQ(rect->rect().height, 720);

    // Four events have come already; the reward and the closing make six. The limit of 300 frames,
    // 5 s, leaves room beyond the 2 s showing.
    ASSERT_TRUE(eng().RunUntil([&] { return events.size() == 6; }, 300));
    EXPECT_GE(Now() - shownAt, 2.0);
    // The reward comes before the closing, so a game can rely on having it when the ad reports
    // closed.
    EXPECT_EQ(events[4], "reward coins 5");
    EXPECT_EQ(events[5], "closed");
    // One more frame runs before the checks, as the closing can be reported before the screen
    // object is gone.
    eng().RunFrame();
    EXPECT_TRUE(Screens().empty());
    EXPECT_FALSE(ad->screen());
    EXPECT_TRUE(allOnMain);

    // A second Show is not refused in the call itself: it is reported in the next frame through
    // the failure handler, as the seventh and last event.
    ad->Show(reward); // an ad shows once
    eng().RunFrame();
    EXPECT_EQ(events.back(), "failed: The ad has already been shown.");
    EXPECT_EQ(events.size(), 7u);
}

// The script removes the payment and the impression, and a click isn't asked for. Comparing the
// whole list shows that none of them is raised.
TEST_F(AdsClientTest, AnInterstitialShowsWithoutRewardOrTheNotificationsItsUnitLacks) {
    ads().settings().units["i1"] = {.loadLatency = 0, .showSeconds = 0.5, .paid = std::nullopt, .impression = false};
    auto ad = Load(AdFormat::Interstitial, "i1").ad;
    ASSERT_TRUE(ad);
    Record(*ad);
    // A reward callback is passed on purpose: an interstitial accepts it and must not call it.
    ad->Show(reward);
    ASSERT_TRUE(eng().RunUntil([&] { return !events.empty() && events.back() == "closed"; }, 120));
    EXPECT_EQ(events, (std::vector<std::string>{"opened", "closed"}));
}

TEST_F(AdsClientTest, AShowThatFailsToOpenRaisesOnlyTheFailure) {
    ads().settings().units["bad"] = {.loadLatency = 0, .opens = false, .showError = "Ad was not ready."};
    auto ad = Load(AdFormat::Interstitial, "bad").ad;
    ASSERT_TRUE(ad);
    Record(*ad);
    ad->Show();
    EXPECT_TRUE(events.empty());
    // Runs 10 s of frames rather than stopping at the first event, so that a late opening or
    // closing would still be caught.
    eng().RunFrames(600);
    EXPECT_EQ(events, (std::vector<std::string>{"failed: Ad was not ready."}));
    EXPECT_TRUE(Screens().empty());
    EXPECT_FALSE(ad->CanShowAd());
    EXPECT_TRUE(allOnMain);
}

// The first round destroys the ad and the second releases its last reference; both must end the
// showing the same way.
TEST_F(AdsClientTest, ADestroyedOrDroppedAdRaisesNothingMoreAndLeavesTheScreen) {
    ads().settings().defaultUnit = {.loadLatency = 0, .showSeconds = 1};
    for (bool drop : {false, true}) {
        // Both rounds use the same event list, so the first one's events have to go.
        events.clear();
        auto ad = Load(AdFormat::Rewarded, "u").ad;
        ASSERT_TRUE(ad);
        Record(*ad);
        ad->Show(reward);
        eng().RunFrame();
        ASSERT_EQ(Screens().size(), 1u);
        // The opening notifications have been raised by now; this count must not grow once the ad
        // is gone.
        const std::size_t raised = events.size();
        // The handlers don't hold the ad, so this local pointer is the test's sole reference and
        // the reset lets it go.
        if (drop)
            ad.reset();
        else
            ad->Destroy();
        // Two seconds, well past the 1 s showing, so a closing or reward that was still scheduled
        // would have arrived.
        eng().RunFrames(120);
        EXPECT_TRUE(Screens().empty()) << drop;
        EXPECT_EQ(events.size(), raised) << drop;
        // After the reset the pointer is null; testing the flag first keeps it from being used.
        EXPECT_TRUE(drop || !ad->CanShowAd());
    }
}

// Signals form a log: setting the same key again appends an entry and leaves the old one in place.
// The lookup gives the latest value, here "false" over the earlier "true", and an empty string for
// a key that this adapter was never given, even if another adapter has it.
TEST_F(AdsClientTest, ConsentSignalsAreRecordedInOrder) {
    ads().SetAdapterConsent("partner-a", "gdpr.consent", "true");
    ads().SetAdapterConsent("partner-b", "do_not_sell", "true");
    ads().SetAdapterConsent("partner-a", "gdpr.consent", "false");
    EXPECT_EQ(ads().consentSignals(), (std::vector<ConsentSignal>{{"partner-a", "gdpr.consent", "true"},
                                                                  {"partner-b", "do_not_sell", "true"},
                                                                  {"partner-a", "gdpr.consent", "false"}}));
    EXPECT_EQ(ads().AdapterConsent("partner-a", "gdpr.consent"), "false");
    EXPECT_EQ(ads().AdapterConsent("partner-b", "gdpr.consent"), "");
}

} // namespace
