/*
 * Logs events through the client and reads them back from the events file, so the checks on events
 * judge what reached the disk and not what the client remembers. The remaining tests cover the
 * dependency check, the collection switch and the user properties. Where another thread does the
 * work, the test thread runs frames until a value set by that work shows up, and only then
 * compares results. The client is looked up again at each use, so a test can carry on after a
 * restart.
 */
#include "engine/sdk/AnalyticsClient.h"
#include "tests/common/ContentSite.h"
#include "tests/common/RealTimeWait.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>

using namespace engine;

namespace {

class AnalyticsClientTest : public testing_support::EngineTest {
protected:
    AnalyticsClient& client() { return AnalyticsClient::Current(); }

    // Reads the whole file again on each call, so a result is a snapshot: events logged later need
    // another call. The newline that ends the last record adds no empty entry, which lets the
    // tests take the size as the number of events.
    std::vector<std::string> Lines() {
        std::istringstream in(testing_support::ReadFile(client().eventsFilePath()));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(AnalyticsClientTest, DependencyCheckAnswersOnItsOwnThreadAfterTheDelay) {
    struct Case {
        AnalyticsSettings settings;
        DependencyStatus expected;
    } cases[] = {
        {{}, DependencyStatus::Available},
        {{.dependencyStatus = DependencyStatus::UpdateRequired, .dependencyDelay = 0.05},
         DependencyStatus::UpdateRequired},
    };
    for (auto& c : cases) {
        client().Configure(c.settings);
        // These three are atomic because the callback writes them on its own thread. The optional
        // below is written by a posted function during a frame, so the main thread can poll it
        // without a lock.
        std::atomic<int> answers{0};
        std::atomic<bool> onMainThread{true};
        std::atomic<double> elapsed{0};
        std::optional<DependencyStatus> seenOnMain;
        const auto start = std::chrono::steady_clock::now();
        client().CheckAndFixDependencies([&](DependencyStatus status) {
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            onMainThread = eng().IsMainThread();
            ++answers;
            // The status is captured by value, since the callback's parameter is gone by the time
            // the posted function runs.
            eng().Post([&seenOnMain, status] { seenOnMain = status; });
        });
        ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return seenOnMain.has_value(); }));
        // The extra frames give a second answer time to arrive before the count is compared with
        // 1.
        eng().RunFrames(3);
        EXPECT_FALSE(onMainThread);
        EXPECT_EQ(answers, 1);
        // Only a lower bound is checked: 0.05 s must have passed in the second case, while a busy
        // machine may answer later.
        EXPECT_GE(elapsed, c.settings.dependencyDelay);
        EXPECT_EQ(*seenOnMain, c.expected) << DependencyStatusName(c.expected);
    }
    EXPECT_EQ(DependencyStatusName(DependencyStatus::UpdateRequired), "updateRequired");
    EXPECT_EQ(ParseDependencyStatus("missing"), DependencyStatus::Missing);
    EXPECT_EQ(ParseDependencyStatus("Available"), std::nullopt);
}

TEST_F(AnalyticsClientTest, EveryEventIsOneJsonLineWithItsParametersInOrder) {
    // The clock is pinned so that whole lines can be compared: 1700000123456 plus 1.5 s gives the
    // 1700000124956 expected in the second line.
    clock().SetUtcMillis(1'700'000'123'456);
    client().LogEvent("app_start");
    clock().Advance(1.5);
    client().LogEvent("update_start", "sub_app_id", "mainapp");
    client().LogEvent("ads_showed", {{"zeta", "1"}, {"alpha", "2"}, {"名字", "三"}});

    auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"({"time":1700000123456,"name":"app_start","params":{}})");
    EXPECT_EQ(lines[1], R"({"time":1700000124956,"name":"update_start","params":{"sub_app_id":"mainapp"}})");
    // The ordered type keeps keys as they stand in the text. Plain nlohmann::json sorts them,
    // which would put alpha before zeta and hide the order being tested.
    auto last = nlohmann::ordered_json::parse(lines[2]);
    std::vector<std::string> keys, params;
    for (auto& [k, v] : last.items())
        keys.push_back(k);
    for (auto& [k, v] : last["params"].items())
        params.push_back(k + "=" + v.get<std::string>());
    EXPECT_EQ(keys, (std::vector<std::string>{"time", "name", "params"}));
    EXPECT_EQ(params, (std::vector<std::string>{"zeta=1", "alpha=2", "名字=三"}));
    EXPECT_EQ(client().eventsFilePath(), dataDir() / "analytics" / "events.jsonl");

    // A later run adds to the same file.
    Restart({});
    client().LogEvent("second_run");
    ASSERT_EQ(Lines().size(), 4u);
    EXPECT_EQ(nlohmann::json::parse(Lines()[3])["name"], "second_run");
}

TEST_F(AnalyticsClientTest, EventsAreDroppedWhileCollectionIsOff) {
    client().Configure({.collectionEnabled = false});
    EXPECT_FALSE(client().analyticsCollectionEnabled());
    // Dropped for good, not held back: switching collection on afterwards does not bring this
    // event into the file.
    client().LogEvent("before");
    client().SetAnalyticsCollectionEnabled(true);
    client().LogEvent("after", "k", "v");
    client().SetAnalyticsCollectionEnabled(false);
    client().LogEvent("off_again");
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["name"], "after");
}

TEST_F(AnalyticsClientTest, UserPropertiesAreKept) {
    // A property that was never set reads as an empty text, and setting one twice keeps the later
    // value.
    EXPECT_EQ(client().UserProperty("age_group"), "");
    client().SetUserProperty("age_group", "3-5");
    client().SetUserProperty("age_group", "6-8");
    client().SetUserProperty("country", "CN");
    EXPECT_EQ(client().UserProperty("age_group"), "6-8");
    EXPECT_EQ(client().UserProperty("country"), "CN");
}

TEST_F(AnalyticsClientTest, EventsFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 4, kEach = 200;
    std::atomic<int> finished{0};
    for (int t = 0; t < kThreads; ++t)
        eng().Workers().Submit([&, t] {
            for (int i = 0; i < kEach; ++i)
                client().LogEvent("tick", {{"thread", std::to_string(t)}, {"i", std::to_string(i)}});
            // Counted after the thread's last event, so a count of 4 means that all 800 calls have
            // returned before the file is read.
            ++finished;
        });
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return finished == kThreads; }));
    auto lines = Lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
    // Holds the number expected next from each thread. Lines of different threads may alternate in
    // any way, but those of one thread must run 0, 1, 2 up to 199.
    std::vector<int> next(kThreads, 0);
    for (auto& line : lines) {
        // With exceptions turned off, a torn line gives a discarded value, and the check below can
        // print that line.
        auto j = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << line;
        int t = std::stoi(j["params"]["thread"].get<std::string>());
        EXPECT_EQ(std::stoi(j["params"]["i"].get<std::string>()), next[t]++) << "each thread's events stay in order";
    }
}

} // namespace
