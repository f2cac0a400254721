#pragma once
// The remote-configuration client stand-in. Its service is RemoteConfigSettings::source: a document holding
// one JSON object of key -> text (a value that is not text counts as its compact JSON text), read with the
// engine's URL reader, so an http(s):// address, a file:// URL or a file path.
//
//   auto& config = engine::RemoteConfigClient::DefaultInstance();
//   config.Fetch(0, [&](const engine::FetchTask&) {                 // main thread
//       if (config.info().lastFetchStatus == engine::LastFetchStatus::Success)
//           config.Activate([&](bool) { Use(config.GetValue("newest_version")); });
//   });
//
// Fetched values take effect when activated. The fetched and the activated values and the time of the last
// successful fetch are kept in StateFile in persistent data (written atomically), so a run starts with the
// values activated in earlier runs. Completions arrive on the main thread, never inside the call that asked.
// Fetch may be called from any thread; everything else belongs to the main thread.
#include "engine/sdk/DeferredCalls.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class Engine;

enum class LastFetchStatus { Success, Failure, Pending };
// "Success", "Failure", "Pending".
std::string_view LastFetchStatusName(LastFetchStatus status);

struct ConfigInfo {
    // The latest fetch of this run: Pending before the first one ends.
    LastFetchStatus lastFetchStatus = LastFetchStatus::Pending;
    // UTC ms of the engine's clock when the last successful fetch ended, in this run or an earlier one; 0: never.
    int64_t fetchTime = 0;
};

struct RemoteConfigSettings {
    std::string source;      // "": no service, every fetch fails
    double fetchLatency = 0; // seconds of engine real time a fetch takes at least
};

// A fetch, shared by the caller and the client.
class FetchTask {
public:
    // Whether the fetch has ended, successfully or not. Any thread.
    bool IsCompleted() const { return state_->completed; }

private:
    friend class RemoteConfigClient;
    struct State {
        std::atomic<bool> completed{false};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class RemoteConfigClient {
public:
    static constexpr std::string_view StateFile = "remoteconfig/values.json";

    explicit RemoteConfigClient(Engine& engine);
    // The running engine's client.
    static RemoteConfigClient& DefaultInstance();

    // Applies to the fetches started afterwards.
    void Configure(RemoteConfigSettings settings) { settings_ = std::move(settings); }
    const RemoteConfigSettings& settings() const { return settings_; }

    // Asks the service for values, unless the last successful fetch is younger than cacheExpirationSeconds:
    // then the values fetched then answer at once. done, when given, runs on the main thread once it ended.
    FetchTask Fetch(double cacheExpirationSeconds, std::function<void(const FetchTask&)> done = {});
    // Makes the fetched values the active ones; done(whether they differ from the values active before) runs on
    // the main thread at the next frame.
    void Activate(std::function<void(bool activated)> done = {});

    ConfigInfo info() const { return {status_, fetchTime_}; }
    // The active value of the key as text; "" when there is none.
    std::string GetValue(std::string_view key) const;

private:
    using Values = std::map<std::string, std::string, std::less<>>;
    void Start(const FetchTask& task, double cacheExpirationSeconds, std::function<void(const FetchTask&)> done);
    // fetched: the values the service gave; none for a failure, told by `failure`, or for a cache hit.
    void Finish(const FetchTask& task, std::optional<Values> fetched, const std::string& failure,
                const std::function<void(const FetchTask&)>& done);
    void Load();
    void Save() const;

    Engine& engine_;
    std::filesystem::path statePath_;
    RemoteConfigSettings settings_;
    LastFetchStatus status_ = LastFetchStatus::Pending;
    int64_t fetchTime_ = 0;
    std::optional<Values> fetched_; // none until a fetch has succeeded
    Values active_;
    DeferredCalls calls_;
};

} // namespace engine
