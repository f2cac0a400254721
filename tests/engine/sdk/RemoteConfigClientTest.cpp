/*
 * Drives the remote configuration client through its two steps: Fetch brings values in from a file
 * or the content server, and Activate makes them the ones GetValue returns. Both answer through
 * callbacks in a later frame, so the fixture wraps each in a helper that runs frames until the
 * answer is there. Files stand for simple sources, while the content server also counts requests,
 * which shows whether a fetch was answered from the cache. Restarts show what is kept on disk
 * between runs.
 */
#include "engine/sdk/RemoteConfigClient.h"
#include "tests/common/ContentSite.h"
#include "tests/common/RealTimeWait.h"

#include <thread>

using namespace engine;

namespace {

// Mixes the kinds of value GetValue has to turn into text. A JSON string comes back as its
// content, the number 5 as "5", and an object as compact JSON without the space after the colon.
constexpr const char* kDocument =
    R"({"newest_version": "{\"newest_version\":false}", "main_app_urls": "{\"urls\":[]}", "count": 5,
        "common_key": {"CloseBtns": []}})";

class RemoteConfigClientTest : public testing_support::EngineTest {
protected:
    testing_support::ContentSite site;
    testing_support::TempDir files;

    RemoteConfigClient& client() { return RemoteConfigClient::DefaultInstance(); }

    std::string PutFile(const std::string& name, const std::string& text) {
        testing_support::WriteFile(files.path() / name, text);
        return (files.path() / name).string();
    }

    // Fetches and waits for the answer; the answer is whether it came, on the main thread.
    bool FetchAndWait(double cacheExpiration = 0) {
        bool answered = false, onMain = false;
        FetchTask task = client().Fetch(cacheExpiration, [&](const FetchTask& t) {
            answered = true;
            onMain = eng().IsMainThread();
            EXPECT_TRUE(t.IsCompleted());
        });
        EXPECT_FALSE(answered) << "answers come in a later frame";
        EXPECT_TRUE(testing_support::RunUntilReal(eng(), [&] { return answered; }));
        EXPECT_TRUE(task.IsCompleted());
        // True means that the answer came on the main thread, not that the fetch succeeded: a
        // failed fetch is answered too, so callers check lastFetchStatus for the outcome.
        return answered && onMain;
    }

    // Returns what the client reports: true when fetched values have just taken effect, false when
    // there was nothing new. No answer also gives false, but the expectation on the wait has then
    // failed already.
    bool ActivateAndWait() {
        std::optional<bool> activated;
        client().Activate([&](bool a) {
            EXPECT_TRUE(eng().IsMainThread());
            activated = a;
        });
        EXPECT_FALSE(activated.has_value());
        EXPECT_TRUE(eng().RunUntil([&] { return activated.has_value(); }, 5));
        return activated.value_or(false);
    }
};

TEST_F(RemoteConfigClientTest, FetchedValuesTakeEffectWhenActivated) {
    EXPECT_EQ(client().info().lastFetchStatus, LastFetchStatus::Pending);
    // Zero stands for no successful fetch yet.
    EXPECT_EQ(client().info().fetchTime, 0);
    client().Configure({.source = PutFile("rc.json", kDocument)});
    clock().SetUtcMillis(1'700'000'500'000);

    ASSERT_TRUE(FetchAndWait());
    EXPECT_EQ(client().info().lastFetchStatus, LastFetchStatus::Success);
    EXPECT_EQ(client().info().fetchTime, 1'700'000'500'000);
    EXPECT_EQ(client().GetValue("newest_version"), "") << "not active before Activate";

    EXPECT_TRUE(ActivateAndWait());
    EXPECT_EQ(client().GetValue("newest_version"), R"({"newest_version":false})");
    EXPECT_EQ(client().GetValue("count"), "5");
    EXPECT_EQ(client().GetValue("common_key"), R"({"CloseBtns":[]})");
    EXPECT_EQ(client().GetValue("missing"), "");
    EXPECT_FALSE(ActivateAndWait()) << "nothing new to activate";
}

TEST_F(RemoteConfigClientTest, FetchesFromTheContentServerAfterItsLatency) {
    client().Configure({.source = site.Put("/rc/values.json", kDocument), .fetchLatency = 2});
    // Read before the fetch is asked for, so the difference measured below covers the whole
    // latency of 2 s.
    const double start = eng().GetTime().realtimeSinceStartup;
    bool answered = false;
    double answeredAt = 0;
    client().Fetch(0, [&](const FetchTask&) {
        answered = true;
        answeredAt = eng().GetTime().realtimeSinceStartup;
    });
    eng().RunFrames(100); // 1.67 s of engine time
    EXPECT_FALSE(answered);
    EXPECT_EQ(client().info().lastFetchStatus, LastFetchStatus::Pending);
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return answered; }));
    EXPECT_GE(answeredAt - start, 2.0);
    EXPECT_EQ(client().info().lastFetchStatus, LastFetchStatus::Success);
    EXPECT_EQ(site.server().Requests().size(), 1u);
    EXPECT_TRUE(ActivateAndWait());
    EXPECT_EQ(client().GetValue("main_app_urls"), R"({"urls":[]})");
}

TEST_F(RemoteConfigClientTest, AFailedFetchKeepsTheActiveValues) {
    client().Configure({.source = PutFile("good.json", R"({"k": "v"})")});
    ASSERT_TRUE(FetchAndWait());
    ASSERT_TRUE(ActivateAndWait());
    const int64_t fetchTime = client().info().fetchTime;
    // Moves the clock away from the successful fetch, so a failure that wrongly stamped its own
    // time would show in the fetchTime check.
    clock().Advance(60);

    // Five ways to fail: no source, a missing file, a path the server does not have, valid JSON
    // that is not an object, and JSON that breaks off.
    const std::string sources[] = {
        "",
        (files.path() / "missing.json").string(),
        site.Url("/missing.json"),
        PutFile("array.json", R"(["k", "w"])"),
        PutFile("broken.json", R"({"k": )"),
    };
    for (auto& source : sources) {
        client().Configure({.source = source});
        ASSERT_TRUE(FetchAndWait()) << source;
        EXPECT_EQ(client().info().lastFetchStatus, LastFetchStatus::Failure) << source;
        EXPECT_EQ(LastFetchStatusName(client().info().lastFetchStatus), "Failure");
        EXPECT_EQ(client().info().fetchTime, fetchTime) << source;
        // A failed fetch leaves nothing to activate, so the value from the good file stays in
        // force.
        EXPECT_FALSE(ActivateAndWait()) << source;
        EXPECT_EQ(client().GetValue("k"), "v") << source;
    }
    EXPECT_TRUE(log_.Contains("RemoteConfigClient: fetch failed: no source is set"));
}

TEST_F(RemoteConfigClientTest, ActivatedValuesAndTheCacheOutliveARestart) {
    client().Configure({.source = site.Put("/rc.json", R"({"k": "first"})")});
    ASSERT_TRUE(FetchAndWait());
    ASSERT_TRUE(ActivateAndWait());
    const int64_t fetchTime = client().info().fetchTime;

    Restart({});
    EXPECT_EQ(client().GetValue("k"), "first") << "the cached values of earlier runs";
    // The status belongs to one run and starts over, while the values and the time of the last
    // fetch come back from disk.
    EXPECT_EQ(client().info().lastFetchStatus, LastFetchStatus::Pending);
    EXPECT_EQ(client().info().fetchTime, fetchTime);

    site.Put("/rc.json", R"({"k": "second"})");
    client().Configure({.source = site.Url("/rc.json")});
    clock().Advance(100);
    ASSERT_TRUE(FetchAndWait(3600)); // the last fetch is young enough: answered from the cache
    EXPECT_EQ(client().info().lastFetchStatus, LastFetchStatus::Success);
    // Only 100 s have passed of the 3600 allowed, so the server sees no second request and its new
    // value stays unnoticed. The fetch still counts as a success, but fetchTime does not move.
    EXPECT_EQ(site.server().Requests().size(), 1u);
    EXPECT_EQ(client().info().fetchTime, fetchTime);
    EXPECT_FALSE(ActivateAndWait());

    // The last real fetch is now 100 + 3600 = 3700 s old, past the limit of 3600.
    clock().Advance(3600);
    ASSERT_TRUE(FetchAndWait(3600)); // now it has expired
    EXPECT_EQ(site.server().Requests().size(), 2u);
    // An expiration of 0 goes to the server even though the previous fetch was a moment ago.
    ASSERT_TRUE(FetchAndWait(0));
    EXPECT_EQ(site.server().Requests().size(), 3u);
    // Two downloads brought the same new value, and a single activation puts it in force.
    EXPECT_TRUE(ActivateAndWait());
    EXPECT_EQ(client().GetValue("k"), "second");
}

TEST_F(RemoteConfigClientTest, AnUnusableStateFileStartsWithoutCachedValues) {
    // Written before the restart, so that the next run meets the broken file when it loads its
    // state.
    testing_support::WriteFile(dataDir() / RemoteConfigClient::StateFile, "{not json");
    Restart({});
    EXPECT_EQ(client().GetValue("k"), "");
    EXPECT_EQ(client().info().fetchTime, 0);
    EXPECT_TRUE(log_.Contains("starting without cached values"));

    client().Configure({.source = PutFile("rc.json", R"({"k": "v"})")});
    ASSERT_TRUE(FetchAndWait());
    ASSERT_TRUE(ActivateAndWait());
    // Restarting once more proves the values came from a readable state file, not from memory.
    Restart({});
    EXPECT_EQ(client().GetValue("k"), "v") << "the state file was replaced";
}

TEST_F(RemoteConfigClientTest, AFetchAskedOnAWorkerAnswersOnTheMainThread) {
    client().Configure({.source = PutFile("rc.json", R"({"k": "v"})")});
    // onMain is stored before answered, so whoever sees answered as true also sees the final
    // onMain. Both are atomic because the test cannot assume the thread it is about to verify.
    std::atomic<bool> answered{false}, onMain{false};
    // The asking thread has ended before any frame runs, so the answer cannot depend on it.
    std::thread([&] {
        client().Fetch(0, [&](const FetchTask&) {
            onMain = eng().IsMainThread();
            answered = true;
        });
    }).join();
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return answered.load(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(client().info().lastFetchStatus, LastFetchStatus::Success);
}

} // namespace
