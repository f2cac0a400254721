/*
 * Writes analytics events as JSON to a file under the app's persistent data path and keeps
 * settings, the collection switch and user properties in memory. The LogEvent overloads all end in
 * the one taking a parameter list, which checks the switch before building anything. mutex_ guards
 * the in-memory state, and getters return copies, so callers hold no reference into it after the
 * lock is released.
 */
#include "engine/sdk/AnalyticsClient.h"

#include "engine/core/Engine.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace engine {
namespace {

// Both lookups below read this table, so a status added here gets its name and its parsing
// together.
constexpr std::array<std::pair<DependencyStatus, std::string_view>, 7> kStatusNames{{
    {DependencyStatus::Available, "available"},
    {DependencyStatus::Missing, "missing"},
    {DependencyStatus::Disabled, "disabled"},
    {DependencyStatus::UpdateRequired, "updateRequired"},
    {DependencyStatus::Updating, "updating"},
    {DependencyStatus::PermissionDenied, "permissionDenied"},
    {DependencyStatus::Other, "other"},
}};

} // namespace

std::string_view DependencyStatusName(DependencyStatus status) {
    for (auto& [s, name] : kStatusNames)
        if (s == status)
            return name;
    return "other";
}

// The match is exact, including case; an unknown name gives nullopt and not Other, so callers can
// tell the two apart.
std::optional<DependencyStatus> ParseDependencyStatus(std::string_view name) {
    for (auto& [s, n] : kStatusNames)
        if (n == name)
            return s;
    return std::nullopt;
}

AnalyticsClient::AnalyticsClient(Engine& engine)
    : engine_(engine), events_(std::filesystem::path(engine.App().persistentDataPath()) / EventsFile) {}

AnalyticsClient& AnalyticsClient::Current() {
    return Engine::Current().Extension<AnalyticsClient>();
}

void AnalyticsClient::Configure(AnalyticsSettings settings) {
    std::lock_guard lock(mutex_);
    // Replaces whatever SetAnalyticsCollectionEnabled chose before.
    collecting_ = settings.collectionEnabled;
    settings_ = std::move(settings);
}

AnalyticsSettings AnalyticsClient::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void AnalyticsClient::CheckAndFixDependencies(std::function<void(DependencyStatus)> done) {
    // Works from a copy taken at the call: a later Configure changes neither the delay nor the
    // status of a check under way, and the lock is free again before the timer is used.
    const AnalyticsSettings s = settings();
    timer_.After(s.dependencyDelay, [done = std::move(done), status = s.dependencyStatus] { done(status); });
}

void AnalyticsClient::SetAnalyticsCollectionEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    // Changes only the live switch; settings() still returns the configured value.
    collecting_ = enabled;
}

bool AnalyticsClient::analyticsCollectionEnabled() const {
    std::lock_guard lock(mutex_);
    return collecting_;
}

void AnalyticsClient::LogEvent(const std::string& name) {
    LogEvent(name, std::vector<EventParameter>{});
}

void AnalyticsClient::LogEvent(const std::string& name, const std::string& parameterName, const std::string& value) {
    LogEvent(name, std::vector<EventParameter>{{parameterName, value}});
}

void AnalyticsClient::LogEvent(const std::string& name, const std::vector<EventParameter>& parameters) {
    // The lock is held just for this check, not while the line is built and appended.
    if (!analyticsCollectionEnabled())
        return;
    // Made an object explicitly, since a default JSON value is null and an event without
    // parameters should show {}.
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    for (auto& p : parameters)
        params[p.name] = p.value;
    // The ordered type keeps time, name, params in this order. An indent of -1 puts it all on one
    // line, and line breaks inside strings are escaped.
    nlohmann::ordered_json line;
    line["time"] = engine_.GetClock().UtcMillis();
    line["name"] = name;
    line["params"] = std::move(params);
    // A stray invalid UTF-8 byte becomes U+FFFD instead of losing the event.
    events_.Append(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void AnalyticsClient::SetUserProperty(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier value. Properties stay in memory and are not added to logged events.
    userProperties_[name] = value;
}

std::string AnalyticsClient::UserProperty(const std::string& name) const {
    std::lock_guard lock(mutex_);
    // find is used because operator[] would insert a missing name and can't be called on a const
    // map.
    auto it = userProperties_.find(name);
    return it == userProperties_.end() ? std::string() : it->second;
}

} // namespace engine
