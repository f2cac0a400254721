/*
 * Fetches remote values and turns their JSON text into checked records, with local defaults behind
 * them. A fetch runs through FetchDataAsync, FetchComplete and the client's activation, which
 * finally raises remoteInit on the owner. Reads do not wait for that: they ask the client for the
 * current text, parse it on each call and use the stored default when the text is empty or
 * malformed. The same converters serve remote texts and defaults, so both obey the same shape
 * rules. Inside the editor the client is not touched.
 */
#include "runtime/services/RemoteConfigManager.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "runtime/services/SDKManager.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <stdexcept>

namespace resident {
namespace {

using Json = nlohmann::json;

constexpr const char* kErrorMarker = RemoteConfigManager::ErrorMarker;

bool InEditor() {
    return engine::Application::Current().isEditor();
}

// A record's JSON text that is not of its shape.
struct BadRecord : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A JSON null counts as a missing member. The pointer leads into `j` and is valid only while `j`
// lives.
const Json* Member(const Json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

// One malformed entry rejects the whole record, while missing members keep their defaults:
// {"CloseBtns":[{"closeBtnScale":2}]} gives one button with an empty colour and scale 2. A missing
// list leaves CloseBtns absent; an empty array gives an empty list.
CommonKey ToCommonKey(const Json& j) {
    if (!j.is_object())
        throw BadRecord("CommonKey must be a JSON object");
    CommonKey record;
    if (auto* list = Member(j, "CloseBtns")) {
        if (!list->is_array())
            throw BadRecord("CloseBtns must be an array");
        record.CloseBtns.emplace();
        for (auto& item : *list) {
            if (!item.is_object())
                throw BadRecord("CloseBtns holds an entry that is not an object");
            CloseBtnsStruct button;
            if (auto* color = Member(item, "closeBtnColor")) {
                if (!color->is_string())
                    throw BadRecord("closeBtnColor must be a text");
                button.closeBtnColor = color->get<std::string>();
            }
            if (auto* scale = Member(item, "closeBtnScale")) {
                if (!scale->is_number())
                    throw BadRecord("closeBtnScale must be a number");
                button.closeBtnScale = scale->get<float>();
            }
            record.CloseBtns->push_back(std::move(button));
        }
    }
    return record;
}

// An object without the flag is valid and means true; a quoted "true" is rejected.
Newest_version ToNewestVersion(const Json& j) {
    if (!j.is_object())
        throw BadRecord("Newest_version must be a JSON object");
    Newest_version record;
    if (auto* flag = Member(j, "newest_version")) {
        if (!flag->is_boolean())
            throw BadRecord("newest_version must be true or false");
        record.newest_version = flag->get<bool>();
    }
    return record;
}

// The record of a remote text; none, with the error between marker lines, when it is not one.
template <class Record> std::optional<Record> ParseRemote(const std::string& text, Record (*convert)(const Json&)) {
    try {
        // Invalid JSON and a wrong shape both end in the catch below, so callers treat them alike
        // and go on to the default.
        return convert(Json::parse(text));
    } catch (const std::exception& e) {
        engine::Log::Info(kErrorMarker);
        engine::Log::Info(e.what());
        engine::Log::Info(kErrorMarker);
        return std::nullopt;
    }
}

// A wrapper section of the configuration file; none when it is missing or not of its record's shape.
template <class Record>
std::optional<Record> DefaultFrom(const Json& config, const char* section, Record (*convert)(const Json&)) {
    // A configuration text that failed to parse arrives as a discarded value, which is no object,
    // and so counts as a missing section.
    auto* inner = config.is_object() ? Member(config, section) : nullptr;
    if (!inner)
        return std::nullopt;
    try {
        return convert(*inner);
    } catch (const BadRecord& e) {
        engine::Log::Warning(std::string("RemoteConfigManager default ") + section + ": " + e.what());
        return std::nullopt;
    }
}

std::string UtcText(int64_t millis) {
    // Whole seconds only: 86401500 ms becomes 86401 s, written 1970-01-02 00:00:01. The additions
    // below are needed because tm counts years from 1900 and months from 0.
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

} // namespace

std::optional<engine::FetchTask> RemoteConfigManager::FetchDataAsync() {
    if (InEditor())
        return std::nullopt;
    engine::Log::Info("Fetching data...");
    // This object is reached through its owner, so the callback checks a Ref to the owner and does
    // nothing once that is gone.
    engine::Ref<SDKManager> owner(&owner_);
    return engine::RemoteConfigClient::DefaultInstance().Fetch(0, [owner](const engine::FetchTask& task) {
        if (owner)
            owner->remoteConfig.FetchComplete(task);
    });
}

void RemoteConfigManager::FetchComplete(const engine::FetchTask& task) {
    if (!task.IsCompleted())
        return engine::Log::Warning("Retrieval hasn't finished.");
    auto& client = engine::RemoteConfigClient::DefaultInstance();
    const engine::ConfigInfo info = client.info();
    if (info.lastFetchStatus != engine::LastFetchStatus::Success)
        return engine::Log::Warning(fmt::format("{0} was unsuccessful\n{1}: {2}", "FetchComplete", "LastFetchStatus",
                                                engine::LastFetchStatusName(info.lastFetchStatus)));
    // Activation reports back through a callback too, so the owner is checked again there;
    // remoteInit is set in that callback, not when the fetch succeeds.
    engine::Ref<SDKManager> owner(&owner_);
    client.Activate([owner](bool) {
        if (!owner)
            return;
        const auto fetched = engine::RemoteConfigClient::DefaultInstance().info().fetchTime;
        engine::Log::Info(fmt::format("Remote data loaded and ready for use. Last fetch time {0}.", UtcText(fetched)));
        owner->remoteInit = true;
    });
}

void RemoteConfigManager::SetDefaultValue(const std::string& configTxt) {
    if (InEditor())
        return;
    // Parsing without exceptions. Both defaults are assigned in any case, so an unreadable text
    // clears earlier ones rather than keeping them.
    const Json config = Json::parse(configTxt, nullptr, false);
    defaultCommonKey = DefaultFrom(config, CommonKeyName, &ToCommonKey);
    defaultNewestversion = DefaultFrom(config, NewestVersionName, &ToNewestVersion);
}

std::string RemoteConfigManager::GetRemoteValue(const std::string& key) {
    if (InEditor())
        return "";
    return engine::RemoteConfigClient::DefaultInstance().GetValue(key);
}

// Searches plain text instead of parsing JSON. In {"a":"x","b":"y"} the field b is found at 10,
// the colon at 12 and the quotes at 13 and 15, which gives y. The first occurrence of `field`
// counts, wherever it stands.
std::string RemoteConfigManager::GetRemoteValue(const std::string& key, const std::optional<std::string>& field) {
    const std::string text = GetRemoteValue(key);
    if (!field)
        return text;
    const auto at = text.find(*field);
    if (at == std::string::npos)
        return "";
    const auto colon = text.find(':', at);
    if (colon == std::string::npos)
        return "";
    const auto open = text.find('"', colon + 1);
    if (open == std::string::npos)
        return "";
    const auto close = text.find('"', open + 1);
    if (close == std::string::npos)
        return "";
    return text.substr(open + 1, close - open - 1);
}

std::optional<CommonKey> RemoteConfigManager::GetCommonValue() {
    if (InEditor())
        return std::nullopt;
    const std::string text = GetRemoteValue(CommonKeyName);
    engine::Log::Info("Remote CommonValue " + text);
    // An empty text skips parsing, so a key without a remote value writes no error lines.
    if (!text.empty())
        if (auto record = ParseRemote(text, &ToCommonKey))
            return record;
    return defaultCommonKey;
}

bool RemoteConfigManager::IsNewestVersion() {
    if (InEditor())
        return true;
    const std::string text = GetRemoteValue(NewestVersionName);
    engine::Log::Info("Remote newest_version " + text);
    // A remote record that parses wins even without the flag: {} answers true although the default
    // may say false.
    if (!text.empty())
        if (auto record = ParseRemote(text, &ToNewestVersion))
            return record->newest_version;
    return defaultNewestversion ? defaultNewestversion->newest_version : true;
}

} // namespace resident
