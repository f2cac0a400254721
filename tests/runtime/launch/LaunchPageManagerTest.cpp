/*
 * Runs whole launches against a local content server and checks what they leave behind: analytics
 * events, log lines, installed files, preferences and the requests the server counted. A typical
 * test packages the installed content, publishes the server's, starts the launch and runs the
 * engine until the next page is created; rewriting the source between packaging and publishing is
 * what creates an update. Some tests listen for a log line to move a clock or raise a gate at a
 * fixed point of the launch. The last tests call the progress bar and the consent report directly,
 * with no launch running.
 */
#include "runtime/launch/LaunchPageManager.h"

#include "engine/io/Prefs.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "runtime/assets/AssetBundleManager.h"
#include "runtime/assets/SQLite.h"
#include "runtime/launch/PolicyGate.h"
#include "tests/common/MediaFixtures.h"
#include "tests/runtime/assets/RawDb.h"
#include "tests/runtime/launch/LaunchFixture.h"

#include <gmock/gmock.h>

using launch_test::kInstalledRaw;
using launch_test::kServedRaw;
using launch_test::kVersionFile;
using launch_test::LaunchTest;
using launch_test::Params;
using resident::LaunchPageManager;
using testing::Contains;
using testing::ElementsAre;
using testing::Pair;

namespace {

using P = std::pair<std::string, std::string>;

TEST_F(LaunchTest, NothingToUpdateHandsOverWithNeedUpdateNo) {
    // Both trees are built from the same source, so the server offers nothing that the device
    // lacks.
    PackageContent();
    PublishContent();
    StartLaunch();
    ASSERT_TRUE(RunToNextPage());
    // ElementsAre checks the order too and fails on an extra parameter, so this is the complete
    // event of a launch without an update.
    EXPECT_THAT(LoadingFinish(),
                ElementsAre(P{"unzip", "success"}, P{"time_spent", "0"}, P{"api_network_status", "available"},
                            P{"mainapptxt", "success"}, P{"need_update", "no"}));
    EXPECT_EQ(Event("unzip_finish"), (Params{{"time_spent", "0"}}));
    for (auto* line : {"======Enter Game========", "Copy Sub Finish", "^^^Start Timer 30s", "Network is OK",
                       "MainAppLauch 更新完成", "^^^Stop Timer"})
        EXPECT_TRUE(log_.Contains(line)) << line;
    EXPECT_EQ(engine::Prefs::GetString(LaunchPageManager::kNeedUpdate), "none");
    EXPECT_TRUE(page_->loadDll->activeSelf());
    EXPECT_FLOAT_EQ(page_->progress->fillAmount(), 1);
    EXPECT_FLOAT_EQ(page_->cursor->anchoredPosition().x, 450);
    // The timer object outlives the launch's wait but must no longer be pending. A launch that
    // skips the update for lack of budget has no timer at all.
    EXPECT_FALSE(page_->timer->Pending());
    EXPECT_EQ(Requests(kVersionFile), 2); // the server check and the version file
}

TEST_F(LaunchTest, TheLaunchMusicPlaysUntilTheNextPageComes) {
    PackageContent();
    PublishContent();
    StartLaunch();
    // The clip is set after the page is built but before the test runs a frame, which is early
    // enough for the launch to play it.
    page_->bgm = engine::AudioClip::Decode(testing_support::MakeWav({}), "launch_bgm");
    ASSERT_TRUE(page_->bgm);
    // Looks the audio manager up anew on each call, because it may not exist yet or may be gone. A
    // missing manager, source or clip counts as no music.
    auto music = [] {
        auto* manager = engine::SceneObject::Find("[AudioManager]");
        auto* source = manager ? manager->GetComponent<engine::AudioSource>() : nullptr;
        return source && source->isPlaying() && source->clip() && source->clip()->name() == "launch_bgm";
    };
    ASSERT_TRUE(RunUntilLogged("======Enter Game========"));
    EXPECT_TRUE(music()) << "the launch page's music";
    ASSERT_TRUE(RunToNextPage());
    EXPECT_FALSE(music()) << "the next page brings its own sounds";
}

TEST_F(LaunchTest, UpdatedFilesAreFetchedThenASecondCheckFindsNothing) {
    PackageContent();
    // The device was packaged with "first notes", and the server now gets "second notes". The
    // version in content.json stays 1 in both, so only the file's text differs.
    WriteSource("second notes");
    PublishContent();
    StartLaunch();
    ASSERT_TRUE(RunToNextPage());
    const Params params = LoadingFinish();
    EXPECT_THAT(params, testing::Contains(P{"need_update", "yes"}));
    EXPECT_THAT(params, testing::Contains(P{"update_status", "success"}));
    EXPECT_EQ(testing_support::ReadFile(dataDir() / kInstalledRaw), "second notes");
    // One request shows that the second check does not fetch the changed file again.
    EXPECT_EQ(Requests(kServedRaw), 1);
    EXPECT_EQ(Requests(kVersionFile), 4); // each of the two updates checks the server and fetches the list
}

TEST_F(LaunchTest, AFailedDownloadHandsOverWithUpdateStatusFailed) {
    PackageContent();
    WriteSource("second notes");
    PublishContent();
    // Only the changed file fails. The version file still arrives, so the event can say that an
    // update was needed and that it failed.
    site_.server().SetFault(kServedRaw, {.status = 404});
    StartLaunch();
    ASSERT_TRUE(RunToNextPage());
    EXPECT_THAT(LoadingFinish(),
                ElementsAre(P{"unzip", "success"}, P{"time_spent", "0"}, P{"api_network_status", "available"},
                            P{"mainapptxt", "success"}, P{"need_update", "yes"}, P{"update_status", "failed"}));
    EXPECT_TRUE(log_.Contains("MainAppLauch 更新失败"));
    // A failed download must leave the installed copy as it was.
    EXPECT_EQ(testing_support::ReadFile(dataDir() / kInstalledRaw), "first notes");
}

TEST_F(LaunchTest, AnUnreachableVersionFileLeavesOutNeedUpdateAndStatus) {
    PackageContent();
    PublishContent();
    // Without the version file the launch can't tell whether an update is needed, so the event
    // ends at mainapptxt instead of claiming "no".
    site_.server().SetFault(kVersionFile, {.status = 404});
    StartLaunch();
    ASSERT_TRUE(RunToNextPage());
    EXPECT_THAT(LoadingFinish(), ElementsAre(P{"unzip", "success"}, P{"time_spent", "0"},
                                             P{"api_network_status", "available"}, P{"mainapptxt", "failed"}));
}

// The budget runs out while a transfer is held open by the server: the update is cancelled and the launch
// hands over. Whether the version file was fetched by then decides what the event says.
struct StallCase {
    const char* name;
    const char* stalledPath;
    Params tail; // the parameters after "api_network_status"
    // GoogleTest finds this friend by argument-dependent lookup and prints the case's name instead
    // of the raw bytes of the struct.
    friend void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }
};

class BudgetExpiryTest : public LaunchTest, public testing::WithParamInterface<StallCase> {};

TEST_P(BudgetExpiryTest, HandsOverAtTheBudgetWithTheTimeOutInTheEvent) {
    PackageContent(1); // no time passes on the wall clock before the check: a timer of 1 s
    WriteSource("second notes");
    PublishContent();
    // The server counts the request even though it holds the answer back, so the wait below can
    // tell when the transfer has begun.
    site_.server().SetFault(GetParam().stalledPath, {.stallAfter = 0});
    StartLaunch();
    // The budget runs on the engine clock: it runs out when the clock is moved, once the transfer is held.
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return Requests(GetParam().stalledPath) > 0; }));
    // Ten frames are about 0.17 s at 60 frames a second, well inside the budget of 1 s, so the
    // timer must not have fired yet.
    eng().RunFrames(10);
    EXPECT_FALSE(log_.Contains("^^^timer up"));
    clock().Advance(1);
    ASSERT_TRUE(RunToNextPage());
    EXPECT_TRUE(log_.Contains("^^^timer up"));
    EXPECT_TRUE(log_.Contains("^^^DelayShow1-5:"));
    EXPECT_TRUE(page_->isTimeUp);
    // time_spent is "1" because the clock was moved by one second. These three parameters are
    // common to both stalls; the case's tail follows them.
    Params expected{{"unzip", "success"}, {"time_spent", "1"}, {"api_network_status", "available"}};
    expected.insert(expected.end(), GetParam().tail.begin(), GetParam().tail.end());
    EXPECT_EQ(LoadingFinish(), expected);
    // Neither stall may touch the installed file, even when the cancelled transfer was its
    // replacement.
    EXPECT_EQ(testing_support::ReadFile(dataDir() / kInstalledRaw), "first notes");
}

// With the changed file held, the version file has already been read, so need_update is known and
// the time-out falls on update_status. With the version file held, nothing is known about an
// update, and the time-out falls on mainapptxt.
INSTANTIATE_TEST_SUITE_P(
    Stalls, BudgetExpiryTest,
    testing::Values(StallCase{"ChangedFile",
                              launch_test::kServedRaw,
                              {{"mainapptxt", "success"}, {"need_update", "yes"}, {"update_status", "timeout"}}},
                    StallCase{"VersionFile", launch_test::kVersionFile, {{"mainapptxt", "timeout"}}}),
    [](const auto& p) { return std::string(p.param.name); });

// The budget measured at the check against the elapsed whole seconds (moved on the wall clock while the
// built-in packs are extracted): spent or not, the update is skipped; only a strictly greater time counts as
// a time-out.
struct BudgetCase {
    const char* name;
    // The budget in seconds, written into the packaged config.json.
    int timeOut;
    // Seconds the clock jumps forward during the launch.
    int elapsed;
    Params expected;
    friend void PrintTo(const BudgetCase& c, std::ostream* out) { *out << c.name; }
};

class SpentBudgetTest : public LaunchTest, public testing::WithParamInterface<BudgetCase> {};

TEST_P(SpentBudgetTest, SkipsTheUpdate) {
    PackageContent(GetParam().timeOut);
    PublishContent();
    // Subscribed before StartLaunch so that the line can't pass unheard. The jump has to come
    // before the launch compares the elapsed time with its budget.
    auto moveClock = engine::Log::Subscribe([this](const std::string& line, const std::string&, engine::LogType) {
        if (line == "======Enter Game========")
            clock().Advance(GetParam().elapsed);
    });
    StartLaunch();
    ASSERT_TRUE(RunToNextPage());
    EXPECT_EQ(LoadingFinish(), GetParam().expected);
    // The update is skipped before a timer is made, so the page's pointer is still null.
    EXPECT_EQ(page_->timer, nullptr);
    EXPECT_FALSE(log_.Contains("Network is OK"));
    EXPECT_EQ(Requests(kVersionFile), 0);
}

// With 0 s of 0 or 2 s of 2 the unzip still counts as a success, and mainapptxt is "failed"
// because nothing was fetched. With 2 s of 1 the unzip itself is the time-out, and the event stops
// after time_spent.
INSTANTIATE_TEST_SUITE_P(
    Budgets, SpentBudgetTest,
    testing::Values(
        BudgetCase{
            "Zero",
            0,
            0,
            {{"unzip", "success"}, {"time_spent", "0"}, {"api_network_status", "available"}, {"mainapptxt", "failed"}}},
        BudgetCase{
            "Equal",
            2,
            2,
            {{"unzip", "success"}, {"time_spent", "2"}, {"api_network_status", "available"}, {"mainapptxt", "failed"}}},
        BudgetCase{"Greater", 1, 2, {{"unzip", "timeout"}, {"time_spent", "2"}}}),
    [](const auto& p) { return std::string(p.param.name); });

// The budget runs on the monotonic clock: the wall clock moved back an hour or on a day while the built-in
// packs are extracted neither lengthens nor spends it.
class MovedWallClockTest : public LaunchTest, public testing::WithParamInterface<std::int64_t> {};

TEST_P(MovedWallClockTest, LeavesTheBudgetWhole) {
    PackageContent();
    PublishContent();
    auto moveClock = engine::Log::Subscribe([this](const std::string& line, const std::string&, engine::LogType) {
        // Sets the wall clock alone, where Advance in the tests above also uses up the budget.
        if (line == "======Enter Game========")
            clock().SetUtcMillis(clock().UtcMillis() + GetParam());
    });
    StartLaunch();
    ASSERT_TRUE(RunToNextPage());
    EXPECT_THAT(LoadingFinish(),
                ElementsAre(P{"unzip", "success"}, P{"time_spent", "0"}, P{"api_network_status", "available"},
                            P{"mainapptxt", "success"}, P{"need_update", "no"}));
    EXPECT_EQ(Event("unzip_finish"), (Params{{"time_spent", "0"}}));
    EXPECT_EQ(Requests(kVersionFile), 2);
}

// The moves are in milliseconds: 3,600 s back is an hour, 86,400 s forward is a day. Test names
// can't hold a minus sign, so the sign becomes a word.
INSTANTIATE_TEST_SUITE_P(Moves, MovedWallClockTest, testing::Values(-3'600'000, 86'400'000),
                         [](const auto& p) { return p.param < 0 ? std::string("Back") : std::string("Forward"); });

// The store keeps the start time for the game, but the budget does not depend on it: a write the store
// refuses (another process holds it) leaves an earlier launch's start there, and the update still runs.
TEST_F(LaunchTest, AStartTimeTheStoreRefusesLeavesTheBudgetWhole) {
    PackageContent();
    PublishContent();
    // Plants a start time one day old. This has to happen before the lock below, which would
    // refuse this write as well.
    SQLiteExtension::SQLite::Instance().SetValue("mainapp", LaunchPageManager::kStartTime,
                                                 clock().UtcMillis() - 86'400'000);
    testing_support::RawDb other(dataDir() / "data.db");
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so the launch can't store its own start
    // time until the ROLLBACK.
    other.Exec("BEGIN IMMEDIATE");
    StartLaunch();
    ASSERT_TRUE(RunToNextPage());
    // Measured from the planted start, the time spent would be 86400 s, far over the budget of 30,
    // and the update would be skipped.
    EXPECT_THAT(LoadingFinish(), Contains(P{"time_spent", "0"}));
    EXPECT_EQ(Event("unzip_finish"), (Params{{"time_spent", "0"}}));
    EXPECT_EQ(Requests(kVersionFile), 2);
    other.Exec("ROLLBACK");
}

TEST_F(LaunchTest, WithoutNetworkTheUpdateIsSkippedAndThePreviousResultNotReported) {
    PackageContent();
    PublishContent();
    // This leftover must not turn up as mainapptxt in the event, which therefore has to end at
    // api_network_status.
    engine::Prefs::SetString(resident::HotUpdateAndDownload::kMainAppTxtKey,
                             "failed"); // an earlier launch's fetch failed
    eng().App().SetInternetReachability(engine::NetworkReachability::NotReachable);
    StartLaunch();
    ASSERT_TRUE(RunToNextPage());
    EXPECT_THAT(LoadingFinish(),
                ElementsAre(P{"unzip", "success"}, P{"time_spent", "0"}, P{"api_network_status", "unavailable"}));
    EXPECT_TRUE(log_.Contains("Network is not OK"));
    EXPECT_FALSE(page_->isNetAvailable);
    EXPECT_EQ(Requests(kVersionFile), 0);
}

TEST_F(LaunchTest, UpdateModeOffSkipsTheUpdateLikeNoNetwork) {
    // The network is reachable here, yet the event says "unavailable": the parameter reads the
    // same for an update that is switched off.
    PackageContent(30, false);
    PublishContent();
    StartLaunch();
    ASSERT_TRUE(RunToNextPage());
    EXPECT_THAT(LoadingFinish(), testing::Contains(P{"api_network_status", "unavailable"}));
    EXPECT_EQ(Requests(kVersionFile), 0);
}

TEST_F(LaunchTest, APrivacyGateUpHoldsTheNextPageUntilItIsAnswered) {
    PackageContent();
    PublishContent();
    resident::PolicyGate* gate = nullptr;
    // Put the gate up once the launch has decided it needs none, as a region that asks for consent would.
    auto raise = engine::Log::Subscribe([&](const std::string& line, const std::string&, engine::LogType) {
        if (line != "======Enter Game========")
            return;
        // The preference is written before the component is added, so the gate finds it whenever
        // it first looks.
        engine::Prefs::SetInt(resident::PolicyGate::kIsPopPP, 1);
        gate = engine::SceneObject::Create("PolicyGate")->AddComponent<resident::PolicyGate>();
    });
    StartLaunch();
    // Once the timer has stopped, the update is over and only the gate can still hold the next
    // page back.
    ASSERT_TRUE(RunUntilLogged("^^^Stop Timer"));
    eng().RunFrames(60 * 30); // half a minute of game time
    EXPECT_FALSE(NextPageCreated());
    ASSERT_NE(gate, nullptr);
    gate->ClickedYesBtn();
    ASSERT_TRUE(RunToNextPage());
    EXPECT_EQ(engine::Prefs::GetInt(resident::PolicyGate::kAgreed), 1);
}

TEST_F(LaunchTest, OnIosTheBuiltInSubAppsAreNotInstalledSeparately) {
    Restart(launch_test::OnPlatform(engine::Platform::IOS));
    // The fixture's constructor registered the components before the restart. They are registered
    // again here, before the page's template names them.
    resident::RegisterComponents(eng().Components());
    // Nothing is published, because the test ends when the timer starts and needs no answer from
    // the server.
    PackageContent();
    StartLaunch();
    ASSERT_TRUE(RunUntilLogged("^^^Start Timer 30s"));
    EXPECT_FALSE(log_.Contains("Copy Sub Finish"));
}

// A next page that does not load leaves the launch page up, with a warning even where the bundle manager
// keeps quiet.
class UnloadableNextPageTest : public LaunchTest, public testing::WithParamInterface<const char*> {};

TEST_P(UnloadableNextPageTest, LeavesTheLaunchPageUpWithAWarning) {
    // The bundle is spoiled in the source before both packaging and publishing, so the update
    // can't bring a good copy from the server.
    const auto bundle = source_.path() / "mainapp" / "bundles" / "mainapp_subscription.bndl";
    if (std::string(GetParam()) == "Missing")
        std::filesystem::remove(bundle);
    else
        testing_support::WriteFile(bundle, "not a bundle");
    PackageContent();
    PublishContent();
    // Silences the bundle manager, so the warning awaited below has to come from the launch page
    // itself.
    resident::AssetBundleManager::Instance()->debug = false;
    StartLaunch();
    const auto warned = [this] {
        const auto warnings = log_.Messages(engine::LogType::Warning);
        return std::any_of(warnings.begin(), warnings.end(), [](const std::string& line) {
            return line.starts_with("LaunchPageManager: the next page's bundle mainapp/mainapp_subscription.bndl");
        });
    };
    ASSERT_TRUE(RunUntilLogged("^^^Stop Timer"));
    EXPECT_TRUE(testing_support::RunUntilReal(eng(), warned, 10));
    // Two more seconds of game time, in which a next page that was merely late would still appear.
    eng().RunFrames(120);
    EXPECT_FALSE(NextPageCreated());
    EXPECT_NE(engine::SceneObject::Find("LaunchPage"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Bundles, UnloadableNextPageTest, testing::Values("Missing", "Damaged"),
                         [](const auto& p) { return std::string(p.param); });

// The bar without a launch behind it.
class SetProgressTest : public LaunchTest {
protected:
    // Builds the bar by hand, with the references that the launch page's template would otherwise
    // supply. The root has to be inactive before the LaunchPageManager is added, or adding it
    // could begin a launch.
    SetProgressTest() {
        auto* root = engine::SceneObject::Create("Bar");
        root->SetActive(false); // the launch does not start
        image = root->AddComponent<engine::Image>();
        image->SetFillAmount(0);
        cursor = engine::SceneObject::Create("Cursor", root)->AddComponent<engine::RectTransform>();
        page = root->AddComponent<LaunchPageManager>();
        page->progress = image;
        page->cursor = cursor;
    }
    engine::Image* image;
    engine::RectTransform* cursor;
    LaunchPageManager* page;
};

TEST_F(SetProgressTest, ACallKillsTheAnimationsBeforeWithoutTheirCompletion) {
    int first = 0, second = 0;
    page->SetProgress(0.5f, 1, [&] { ++first; });
    // Half of the first animation's second, so the bar must be somewhere between 0 and 0.5. Only
    // the bounds are checked, not the easing.
    eng().RunFrames(30);
    const float reached = image->fillAmount();
    EXPECT_GT(reached, 0);
    EXPECT_LT(reached, 0.5f);
    page->SetProgress(1.0f / 3, 0.1f, [&] { ++second; });
    // Thirty frames are 0.5 s, ample for the second animation's 0.1 s. Its target of 1/3 puts the
    // cursor at 450 / 3 = 150.
    eng().RunFrames(30);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_FLOAT_EQ(image->fillAmount(), 1.0f / 3);
    EXPECT_FLOAT_EQ(cursor->anchoredPosition().x, 150); // 450 × progress, not snapped
    EXPECT_EQ(engine::Tweens::Count(image), 0);
}

TEST_F(SetProgressTest, TheBudgetsExpiryDropsAPendingCompletion) {
    int finished = 0;
    page->SetProgress(1, 0.5f, [&] { ++finished; });
    // Called before a frame has run, so the animation to 1 is still pending with its completion.
    page->TimerUp();
    EXPECT_TRUE(page->isTimeUp);
    // One second is twice the replaced animation's 0.5 s, so its completion would have run by now
    // if it had survived.
    eng().RunFrames(60);
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(log_.Contains("^^^DelayShow1-5:")); // the expiry's own completion ran instead
    EXPECT_FLOAT_EQ(image->fillAmount(), 1);
}

TEST_F(LaunchTest, TheTrackingConsentAnswerIsReportedOncePerInstallation) {
    engine::AnalyticsClient::Current().Configure({.dependencyDelay = 0.01});
    engine::SceneObject::Create("Analytics")->AddComponent<resident::AnalyticsManager>();
    // Event reads the events file without running the engine, so the client has to be ready before
    // the first report.
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [] { return resident::AnalyticsManager::clientReady(); }));
    struct Case {
        int status;
        const char* choice;
    };
    for (const Case c : {Case{2, "no"}, Case{3, "yes"}, Case{1, "other"}, Case{7, "other"}}) {
        // Clearing the mark makes each case look like a new installation; otherwise only the first
        // case would be reported.
        engine::Prefs::DeleteKey(LaunchPageManager::kIsPopAtt);
        // Status 0 must not set the mark either, or the real answer on the next line would be
        // dropped.
        LaunchPageManager::ReportTrackingConsent(0); // never asked: nothing
        LaunchPageManager::ReportTrackingConsent(c.status);
        // If this call were reported, "yes" would become the last event, and the check below would
        // fail for the "no" and "other" cases.
        LaunchPageManager::ReportTrackingConsent(3); // later launches: nothing
        EXPECT_EQ(Event("att_popup"), (Params{{"choice", c.choice}})) << c.status;
        EXPECT_EQ(engine::Prefs::GetInt(LaunchPageManager::kIsPopAtt), 1);
    }
    // Twelve calls over four cases leave four events, one for each cleared mark.
    EXPECT_EQ(EventCount("att_popup"), 4);
}

} // namespace
