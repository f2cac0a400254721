/*
 * Fetches key-value documents, holds them as fetched values and copies them to the active ones on
 * request. Fetch gets to the main thread and into Start, which picks a cache hit, a failure or a
 * read of the source; each of these ends in Finish through calls_, a frame or more later. Activate
 * goes through calls_ too, while GetValue looks at the active values alone. Load restores both
 * sets at construction, and Save writes them after a successful read or a changing activation.
 */
#include "engine/sdk/RemoteConfigClient.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/net/UrlReader.h"

#include <nlohmann/json.hpp>

namespace engine {
namespace {

using Json = nlohmann::json;

constexpr const char* kLogPrefix = "RemoteConfigClient: ";
// Keys of the state file.
constexpr const char* kFetchTime = "fetchTime";
constexpr const char* kFetched = "fetched";
constexpr const char* kActive = "active";

using Values = std::map<std::string, std::string, std::less<>>; // as RemoteConfigClient keeps them

// The values of a service document: one object of key -> text; other values count as their JSON text.
std::optional<Values> ParseValues(const Json& doc) {
    // A text that failed to parse arrives here as a discarded value, which is not an object
    // either, so callers need no separate check for bad JSON.
    if (!doc.is_object())
        return std::nullopt;
    Values values;
    // {"a":"x","n":3,"o":{"b":1}} gives a = x without quotes, n = 3 and o = {"b":1}, each kept as
    // text.
    for (auto& [key, value] : doc.items())
        values.emplace(key, value.is_string() ? value.get<std::string>() : value.dump());
    return values;
}

Json ValuesToJson(const Values& values) {
    Json j = Json::object();
    for (auto& [key, value] : values)
        j[key] = value;
    return j;
}

} // namespace

std::string_view LastFetchStatusName(LastFetchStatus status) {
    switch (status) {
    case LastFetchStatus::Success:
        return "Success";
    case LastFetchStatus::Failure:
        return "Failure";
    case LastFetchStatus::Pending:
        return "Pending";
    }
    return "Pending";
}

RemoteConfigClient::RemoteConfigClient(Engine& engine)
    : engine_(engine), statePath_(std::filesystem::path(engine.App().persistentDataPath()) / StateFile),
      calls_(engine) {
    Load();
}

RemoteConfigClient& RemoteConfigClient::DefaultInstance() {
    return Engine::Current().Extension<RemoteConfigClient>();
}

FetchTask RemoteConfigClient::Fetch(double cacheExpirationSeconds, std::function<void(const FetchTask&)> done) {
    FetchTask task;
    if (engine_.IsMainThread())
        Start(task, cacheExpirationSeconds, std::move(done));
    else // posted tasks are dropped before the engine's extensions go, so `this` is alive when it runs
        engine_.Post([this, task, cacheExpirationSeconds, done = std::move(done)]() mutable {
            Start(task, cacheExpirationSeconds, std::move(done));
        });
    return task;
}

void RemoteConfigClient::Start(const FetchTask& task, double cacheExpirationSeconds,
                               std::function<void(const FetchTask&)> done) {
    status_ = LastFetchStatus::Pending;
    const double latency = settings_.fetchLatency;
    const int64_t age = engine_.GetClock().UtcMillis() - fetchTime_;
    // Both sides are milliseconds: with a fetch 30 s old, age is 30000, so an expiration of 60
    // gives 30000 < 60000, a hit, while 30 gives 30000 < 30000 and asks the source. Without
    // fetched values there is nothing to answer with, whatever the age.
    if (fetched_ && static_cast<double>(age) < cacheExpirationSeconds * 1000) {
        calls_.After(latency, [this, task, done] { Finish(task, std::nullopt, "", done); });
        return;
    }
    if (settings_.source.empty()) {
        calls_.After(latency, [this, task, done] { Finish(task, std::nullopt, "no source is set", done); });
        return;
    }
    auto reader = std::make_shared<UrlReader>(settings_.source);
    const double due = engine_.GetTime().realtimeSinceStartup + latency;
    // Latency and reading run side by side, so the slower of the two decides when the fetch ends.
    // Both lambdas share the reader, which keeps it alive until the call has run or been dropped.
    calls_.When([this, reader, due] { return reader->isDone() && engine_.GetTime().realtimeSinceStartup >= due; },
                [this, task, done, reader] {
                    if (!reader->error().empty())
                        return Finish(task, std::nullopt, reader->error(), done);
                    auto values = ParseValues(Json::parse(reader->text(), nullptr, false));
                    if (!values)
                        return Finish(task, std::nullopt, "the answer is not a JSON object", done);
                    Finish(task, std::move(values), "", done);
                });
}

void RemoteConfigClient::Finish(const FetchTask& task, std::optional<Values> fetched, const std::string& failure,
                                const std::function<void(const FetchTask&)>& done) {
    if (failure.empty()) {
        status_ = LastFetchStatus::Success;
        // A cache hit comes without values and leaves fetchTime_ alone, so repeated hits don't
        // prolong the life of the cached values.
        if (fetched) {
            fetched_ = std::move(fetched);
            fetchTime_ = engine_.GetClock().UtcMillis();
            Save();
        }
    } else {
        status_ = LastFetchStatus::Failure;
        Log::Warning(kLogPrefix + std::string("fetch failed: ") + failure);
    }
    // Set after the status and the values and before done, so the callback finds the task
    // completed and can activate what was fetched.
    task.state_->completed = true;
    if (done)
        done(task);
}

void RemoteConfigClient::Activate(std::function<void(bool activated)> done) {
    calls_.After(0, [this, done = std::move(done)] {
        // Compared when the call runs, not when it was asked for, so a fetch finishing in between
        // still counts. A second activation of the same values reports false and writes nothing.
        const bool activated = fetched_ && *fetched_ != active_;
        if (activated) {
            // Copied rather than moved: fetched_ still has to serve later cache hits and be saved
            // next to the active values.
            active_ = *fetched_;
            Save();
        }
        if (done)
            done(activated);
    });
}

std::string RemoteConfigClient::GetValue(std::string_view key) const {
    auto it = active_.find(key);
    return it == active_.end() ? std::string() : it->second;
}

void RemoteConfigClient::Load() {
    std::error_code ec;
    if (!std::filesystem::exists(statePath_, ec))
        return; // first run
    auto text = ReadFile(statePath_);
    Json doc = text ? Json::parse(*text, nullptr, false) : Json();
    auto active = doc.is_object() ? ParseValues(doc.value(kActive, Json())) : std::nullopt;
    // The order matters: active is set only if doc is an object, and value() throws on anything
    // else. A missing key reads as null, which fails either test, so a file without active values
    // or an integer time is turned down as a whole.
    if (!active || !doc.value(kFetchTime, Json()).is_number_integer()) {
        Log::Warning(kLogPrefix + std::string("starting without cached values, ") + statePath_.generic_string() +
                     " is unusable");
        return;
    }
    active_ = std::move(*active);
    fetchTime_ = doc[kFetchTime].get<int64_t>();
    if (doc.contains(kFetched))
        fetched_ = ParseValues(doc[kFetched]);
}

void RemoteConfigClient::Save() const {
    Json doc = Json::object();
    doc[kFetchTime] = fetchTime_;
    // Left out when nothing was fetched, so the next run's Load also ends up with no fetched
    // values and its first Fetch can't be a cache hit.
    if (fetched_)
        doc[kFetched] = ValuesToJson(*fetched_);
    doc[kActive] = ValuesToJson(active_);
    std::error_code ec;
    std::filesystem::create_directories(statePath_.parent_path(), ec);
    std::string error;
    // With the replace handler, invalid UTF-8 in a value becomes a replacement character; the
    // default handler would throw from dump.
    if (!WriteFileAtomic(statePath_, doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", &error))
        Log::Error(kLogPrefix + std::string("couldn't keep the values: ") + error);
}

} // namespace engine
