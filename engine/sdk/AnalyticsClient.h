#pragma once
// The analytics client stand-in: the dependency check that makes it usable, the collection switch, events
// and user properties. Every collected event becomes one JSON line of EventsFile in persistent data,
//   {"time":1700000000000,"name":"update_start","params":{"sub_app_id":"mainapp"}}
// ("time": UTC milliseconds of the engine's clock; "params" in the order given), so `jq` can read them.
//
//   auto& analytics = engine::AnalyticsClient::Current();
//   analytics.CheckAndFixDependencies([](engine::DependencyStatus status) {
//       // on the client's own thread, after AnalyticsSettings::dependencyDelay of real time
//   });
//   analytics.LogEvent("level_up", {{"level", "3"}, {"coins", "120"}});
//
// One client per engine. Every operation is thread-safe: the readiness completion comes from a worker.
#include "engine/sdk/LineFile.h"
#include "engine/sdk/WorkerTimer.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Engine;

enum class DependencyStatus { Available, Missing, Disabled, UpdateRequired, Updating, PermissionDenied, Other };
// "available", "missing", "disabled", "updateRequired", "updating", "permissionDenied", "other".
std::string_view DependencyStatusName(DependencyStatus status);
std::optional<DependencyStatus> ParseDependencyStatus(std::string_view name);

struct AnalyticsSettings {
    DependencyStatus dependencyStatus = DependencyStatus::Available; // what the dependency check answers
    double dependencyDelay = 0.1;                                    // real seconds before it answers
    bool collectionEnabled = true;                                   // the switch before anyone sets it
};

struct EventParameter {
    std::string name;
    std::string value;
};

class AnalyticsClient {
public:
    static constexpr std::string_view EventsFile = "analytics/events.jsonl";

    explicit AnalyticsClient(Engine& engine);
    // The running engine's client.
    static AnalyticsClient& Current();

    // Settings apply to the calls made afterwards; the collection switch takes the new initial value.
    void Configure(AnalyticsSettings settings);
    AnalyticsSettings settings() const;

    // Answers once, on the client's own thread, after the set delay of real time. Completions still due when
    // the engine shuts down are dropped.
    void CheckAndFixDependencies(std::function<void(DependencyStatus)> done);

    void SetAnalyticsCollectionEnabled(bool enabled);
    bool analyticsCollectionEnabled() const;

    // Events are written while collection is enabled and dropped while it is off.
    void LogEvent(const std::string& name);
    void LogEvent(const std::string& name, const std::string& parameterName, const std::string& value);
    void LogEvent(const std::string& name, const std::vector<EventParameter>& parameters);

    // Kept for the rest of the run; "" for a property never set.
    void SetUserProperty(const std::string& name, const std::string& value);
    std::string UserProperty(const std::string& name) const;

    const std::filesystem::path& eventsFilePath() const { return events_.path(); }

private:
    Engine& engine_;
    mutable std::mutex mutex_;
    AnalyticsSettings settings_;
    bool collecting_ = true;
    std::map<std::string, std::string> userProperties_;
    LineFile events_;
    WorkerTimer timer_; // last: its pending calls go before the rest
};

} // namespace engine
