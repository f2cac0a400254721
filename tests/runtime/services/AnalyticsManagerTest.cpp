/*
 * Takes the analytics sender through its states (not ready, ready, failed dependency check,
 * editor) and checks what reaches the client, the log and the on-screen tips in each. A test
 * usually calls StartAnalytics, sends events while they still have to queue, then waits with
 * WaitReady before looking at what was sent. Config and client settings go in ahead of the events
 * they are to affect. One test lets a worker thread and the main thread send across the moment of
 * readiness; the last two cover the exception tips and the switch for fatal crash reports.
 */
#include "runtime/services/AnalyticsManager.h"

#include "engine/core/SceneObject.h"
#include "engine/sdk/CrashReporter.h"
#include "engine/ui/Text.h"
#include "runtime/services/CrashReportInit.h"
#include "runtime/services/EventTipManager.h"
#include "runtime/services/ExceptionManager.h"
#include "tests/common/RealTimeWait.h"
#include "tests/runtime/services/ServicesFixture.h"

#include <atomic>
#include <thread>

using namespace services_test;
using engine::LogType;
using resident::AnalyticsManager;
using resident::AppConst;
using resident::EventTipManager;

namespace {

class AnalyticsManagerTest : public ServicesTest {
protected:
    using ServicesTest::ServicesTest;

    // The client is configured before the component exists, so the component starts against the
    // scripted status and delay. The default delay leaves a short gap in which events sent right
    // after this call are still queued.
    void StartAnalytics(engine::AnalyticsSettings settings = {.dependencyDelay = 0.02}) {
        engine::AnalyticsClient::Current().Configure(settings);
        engine::SceneObject::Create("Analytics")->AddComponent<AnalyticsManager>();
    }
    // Runs against real time because readiness comes from the client's own thread, not from game
    // time. Callers assert the result, as everything after it relies on a ready client.
    bool WaitReady() {
        return testing_support::RunUntilReal(eng(), [] { return AnalyticsManager::clientReady(); });
    }

    // The texts of the tips made so far, oldest first.
    std::vector<std::string> Tips() {
        std::vector<std::string> texts;
        auto* tips = EventTipManager::Instance();
        // With no manager or no container there are no tips, so the answer is an empty list.
        if (!tips || !tips->container)
            return texts;
        // A new tip goes in as child 0, so walking from the last child down gives the oldest
        // first. The decrement inside the condition keeps the unsigned index from wrapping, and an
        // empty container runs no pass.
        for (std::size_t i = tips->container->childCount(); i-- > 0;)
            texts.push_back(tips->container->GetChild(i)->FindChild("info")->GetComponent<engine::Text>()->text());
        return texts;
    }
    // Counts the hidden tips waiting their turn as well as the one on show, and gives 0 when there
    // is no manager.
    std::size_t TipCount() {
        auto* box = EventTipManager::Instance() ? EventTipManager::Instance()->container.Get() : nullptr;
        return box ? box->childCount() : 0;
    }
};

TEST_F(AnalyticsManagerTest, EventsSentBeforeReadinessGoOutOnceInOrderWithTheirTips) {
    AppConst::SetConfig(R"({"DebugMode": true, "eventLevel": 1})");
    StartAnalytics();
    // The three events cover one pair, no parameters with the SDK flag set, and two pairs.
    AnalyticsManager::SendEvent("first", {{{"n", "1"}}});
    AnalyticsManager::SendEvent("second", std::nullopt, true);
    AnalyticsManager::SendEvent("third", {{{"a", "x"}, {"b", "y"}}});
    EXPECT_EQ(AnalyticsManager::queuedCount(), 3u);
    EXPECT_FALSE(log_.Contains("Event:first")); // queued events are not logged yet
    EXPECT_EQ(TipCount(), 0u);

    ASSERT_TRUE(WaitReady());
    // Sent with the client ready, this one must still land behind the three that waited.
    AnalyticsManager::SendEvent("fourth");
    eng().RunFrames(2);

    EXPECT_EQ(Sent(),
              (std::vector<SentEvent>{{"first", {"n=1"}}, {"second", {}}, {"third", {"a=x", "b=y"}}, {"fourth", {}}}));
    // Both the queue and its tips are settled by now. "second" has no tip below because it carries
    // the SDK flag, and each parenthesis in a tip starts a new line.
    EXPECT_EQ(AnalyticsManager::queuedCount(), 0u);
    // Level 1 tips every event but the services' own.
    EXPECT_EQ(Tips(), (std::vector<std::string>{"Event:first \n(n:1)", "Event:third \n(a:x) \n(b:y)", "Event:fourth"}));
    EXPECT_TRUE(log_.Contains("AnalyticsManager Start"));
    EXPECT_TRUE(engine::CrashReporter::Current().reportUncaughtExceptionsAsFatal());
}

TEST_F(AnalyticsManagerTest, ParameterFormsAndTheirLogLines) {
    StartAnalytics();
    ASSERT_TRUE(WaitReady());
    // Absent and empty parameters must look the same, with no trailing space in the log. The z, a
    // case shows that pairs keep the caller's order and are not sorted by key.
    struct Case {
        std::optional<AnalyticsManager::Params> params;
        std::string message;
        std::vector<std::string> sent;
    } cases[] = {
        {std::nullopt, "Event:bare", {}},
        {AnalyticsManager::Params{}, "Event:bare", {}},
        {AnalyticsManager::Params{{"sub_app_id", "mainapp"}},
         "Event:bare (sub_app_id:mainapp)",
         {"sub_app_id=mainapp"}},
        {AnalyticsManager::Params{{"z", "1"}, {"a", "2"}, {"名字", "三"}},
         "Event:bare (z:1) (a:2) (名字:三)",
         {"z=1", "a=2", "名字=三"}},
    };
    for (auto& c : cases) {
        const std::size_t before = Sent().size();
        AnalyticsManager::SendEvent("bare", c.params);
        // Read without running a frame: once the client is ready, an event goes out within the
        // SendEvent call.
        auto sent = Sent();
        ASSERT_EQ(sent.size(), before + 1) << c.message;
        EXPECT_EQ(sent.back(), (SentEvent{"bare", c.sent}));
        EXPECT_EQ(log_.Messages(LogType::Log).back(), c.message);
    }
}

TEST_F(AnalyticsManagerTest, TipsFollowDebugModeEventLevelAndOrigin) {
    StartAnalytics();
    ASSERT_TRUE(WaitReady());
    // Without debug mode no level gives a tip. With it, level 1 tips only events without the SDK
    // flag, level 2 tips both kinds, and levels 0 and 3 tip neither.
    struct Case {
        bool debug;
        int level;
        bool isSDK;
        bool tip;
    } cases[] = {
        {false, 2, false, false}, {false, 1, false, false}, {true, 0, false, false}, {true, 3, false, false},
        {true, 1, false, true},   {true, 1, true, false},   {true, 2, true, true},   {true, 2, false, true},
    };
    for (auto& c : cases) {
        // The config is replaced between events of the same manager, so a new level has to take
        // effect for the very next event.
        AppConst::SetConfig(nlohmann::json{{"DebugMode", c.debug}, {"eventLevel", c.level}}.dump());
        // Tips from earlier cases stay in the container, so each case is judged by the growth in
        // the count.
        const std::size_t before = TipCount();
        AnalyticsManager::SendEvent("e", std::nullopt, c.isSDK);
        EXPECT_EQ(TipCount() - before, c.tip ? 1u : 0u) << c.debug << " level " << c.level << " sdk " << c.isSDK;
    }
}

TEST_F(AnalyticsManagerTest, InTheEditorEventsAreLoggedAndTippedAtOnceButNeverSent) {
    RestartWith({.platform = engine::Platform::Editor});
    AppConst::SetConfig(R"({"DebugMode": true, "eventLevel": 2})");
    StartAnalytics();
    AnalyticsManager::SendEvent("editor_event", {{{"k", "v"}}}, true);
    EXPECT_TRUE(log_.Contains("Event:editor_event (k:v)"));
    EXPECT_EQ(Tips(), (std::vector<std::string>{"Event:editor_event \n(k:v)"}));
    EXPECT_EQ(AnalyticsManager::queuedCount(), 0u);
    // The event was neither sent nor queued above; the extra frames show that nothing goes out
    // later either.
    eng().RunFrames(30);
    EXPECT_FALSE(AnalyticsManager::clientReady());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(AnalyticsManagerTest, AFailedDependencyCheckKeepsEventsQueuedAndDropsUserProperties) {
    StartAnalytics({.dependencyStatus = engine::DependencyStatus::UpdateRequired, .dependencyDelay = 0.01});
    AnalyticsManager::SendEvent("waiting");
    // This log line marks the end of the failed check. The event sent before it and the one sent
    // after it must both still be in the queue.
    ASSERT_TRUE(testing_support::RunUntilReal(
        eng(), [&] { return log_.Contains("AnalyticsManager Could not resolve all dependencies: updateRequired"); }));
    AnalyticsManager::SendEvent("still_waiting");
    AnalyticsManager::SetUserProperty("tier", "gold");
    // The count stays at 2 after SetUserProperty: a property is logged but, unlike an event, not
    // queued for later.
    EXPECT_EQ(AnalyticsManager::queuedCount(), 2u);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(log_.Contains("Event: SetUserProperty: (tier:gold)"));
    EXPECT_EQ(engine::AnalyticsClient::Current().UserProperty("tier"), "");
    EXPECT_FALSE(engine::CrashReporter::Current().reportUncaughtExceptionsAsFatal());
}

TEST_F(AnalyticsManagerTest, UserPropertiesReachTheClientOnceReady) {
    StartAnalytics();
    ASSERT_TRUE(WaitReady());
    AnalyticsManager::SetUserProperty("tier", "gold");
    EXPECT_EQ(engine::AnalyticsClient::Current().UserProperty("tier"), "gold");
}

// Readiness completes on the client's thread while the main thread keeps sending every frame and a worker
// thread sends all along: every event arrives exactly once, each sender's in its own order.
TEST_F(AnalyticsManagerTest, ReadinessRacingSendersLosesAndRepeatsNothing) {
    StartAnalytics({.dependencyDelay = 0.03});
    std::atomic<bool> stop{false};
    std::atomic<int> workerSent{0};
    // Each sender numbers its events from 0 in its own "seq", which lets the check below follow
    // the two orders separately.
    std::thread worker([&] {
        for (int i = 0; !stop; ++i) {
            AnalyticsManager::SendEvent("worker", {{{"seq", std::to_string(i)}}});
            // Written after the send returns, so once the thread is joined it equals the number of
            // events the worker really sent.
            workerSent = i + 1;
            if (i % 16 == 0)
                std::this_thread::yield();
        }
    });
    int mainSent = 0, queuedAtReadiness = -1, framesAfter = 0;
    testing_support::RunUntilReal(eng(), [&] {
        for (int k = 0; k < 20; ++k)
            AnalyticsManager::SendEvent("main", {{{"seq", std::to_string(mainSent++)}}});
        if (!AnalyticsManager::clientReady())
            return false;
        // Taken on the first pass that sees readiness and includes that pass's 20 events. Had the
        // client been ready on the first pass the value would be 20, so more than 20 proves that
        // at least one earlier pass sent while unready.
        if (queuedAtReadiness < 0)
            queuedAtReadiness = mainSent;
        // Turns true on the 21st ready pass, so plenty of events also take the direct way.
        return ++framesAfter > 20;
    });
    // The worker is stopped and joined before anything is compared, as the totals could still grow
    // otherwise. It also has to precede the ASSERT, which may leave the test: destroying a
    // joinable std::thread ends the process.
    stop = true;
    worker.join();
    ASSERT_TRUE(AnalyticsManager::clientReady());
    EXPECT_GT(queuedAtReadiness, 20); // some were queued, some went straight out

    std::map<std::string, int> next;
    int total = 0;
    for (auto& e : Sent()) {
        ASSERT_EQ(e.params.size(), 1u);
        // A new sender's counter starts at 0. main 0, worker 0, main 1 passes, while main 0, main
        // 2 fails because seq=1 was expected, so loss, repetition and reordering all show up here.
        EXPECT_EQ(e.params[0], "seq=" + std::to_string(next[e.name]++)) << e.name;
        ++total;
    }
    EXPECT_EQ(next["main"], mainSent);
    EXPECT_EQ(next["worker"], workerSent.load());
    // The overall total also rules out events under any other name.
    EXPECT_EQ(total, mainSent + workerSent.load());
    EXPECT_EQ(AnalyticsManager::queuedCount(), 0u);
}

TEST_F(AnalyticsManagerTest, ExceptionManagerTipsErrorsAndExceptionsInDebugBuildsOnly) {
    resident::ExceptionManager release;
    release.Init();
    engine::Log::Error("before debug");
    EXPECT_EQ(TipCount(), 0u);

    AppConst::SetConfig(R"({"DebugMode": true})");
    // A second manager is initialised once debug mode is on. The first one is still alive, and the
    // exact list of two tips below shows that it adds none of its own.
    resident::ExceptionManager exceptions;
    exceptions.Init();
    engine::Log::Warning("just a warning");
    engine::Log::Info("just a line");
    EXPECT_EQ(TipCount(), 0u);
    engine::Log::Write(LogType::Error, "broken", "at Load\nat Main");
    engine::Log::Exception("thrown");
    // A tip is the message, a line break and the stack, so an exception without a stack keeps the
    // trailing break.
    EXPECT_EQ(Tips(), (std::vector<std::string>{"broken\nat Load\nat Main", "thrown\n"}));
}

TEST_F(AnalyticsManagerTest, CrashReportInitSwitchesFatalReportsOnOnlyWhenAvailable) {
    engine::AnalyticsClient::Current().Configure(
        {.dependencyStatus = engine::DependencyStatus::Missing, .dependencyDelay = 0.01});
    engine::SceneObject::Create("Crash")->AddComponent<resident::CrashReportInit>();
    ASSERT_TRUE(testing_support::RunUntilReal(
        eng(), [&] { return log_.Contains("CrashReportInit Could not resolve all dependencies: missing"); }));
    EXPECT_FALSE(engine::CrashReporter::Current().reportUncaughtExceptionsAsFatal());

    // The same client is scripted again, now without a failing status, and a second component
    // starts against it. The flag was just seen to be off, so only this start can turn it on.
    engine::AnalyticsClient::Current().Configure({.dependencyDelay = 0.01});
    engine::SceneObject::Create("Crash")->AddComponent<resident::CrashReportInit>();
    ASSERT_TRUE(testing_support::RunUntilReal(
        eng(), [] { return engine::CrashReporter::Current().reportUncaughtExceptionsAsFatal(); }));
    EXPECT_TRUE(Sent().empty());
}

} // namespace
