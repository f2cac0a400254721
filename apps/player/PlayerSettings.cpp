#include "apps/player/PlayerSettings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace player {
namespace {

using Json = nlohmann::json;

struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Sets out from the key when the object has it; a value of another type is malformed, named by its path.
template <class T> void Take(const Json& object, const std::string& prefix, const char* key, T& out) {
    auto it = object.find(key);
    if (it == object.end())
        return;
    try {
        out = it->get<T>();
    } catch (const Json::type_error&) {
        throw Malformed(prefix + key + " has the wrong type");
    }
}

// A misspelt key would otherwise be a setting silently left at its default.
void OnlyKnownKeys(const Json& object, const std::string& prefix, std::initializer_list<std::string_view> known) {
    for (const auto& [key, value] : object.items())
        if (std::find(known.begin(), known.end(), key) == known.end())
            throw Malformed("unknown setting " + prefix + key);
}

const Json* Section(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end())
        return nullptr;
    if (!it->is_object())
        throw Malformed(std::string(key) + " must be an object");
    return &*it;
}

void ReadApp(const Json& j, engine::ApplicationSettings& app) {
    std::string platform, language;
    Take(j, "", "platform", platform);
    if (!platform.empty()) {
        auto parsed = engine::ParsePlatform(platform);
        if (!parsed)
            throw Malformed("unknown platform \"" + platform + "\"");
        app.platform = *parsed;
    }
    Take(j, "", "language", language);
    if (!language.empty()) {
        auto parsed = engine::ParseLanguage(language);
        if (!parsed)
            throw Malformed("unknown language \"" + language + "\"");
        app.language = *parsed;
    }
    if (j.contains("internet")) {
        bool internet = true;
        Take(j, "", "internet", internet);
        app.reachability = internet ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                                    : engine::NetworkReachability::NotReachable;
    }
    if (auto* screen = Section(j, "screen")) {
        OnlyKnownKeys(*screen, "screen.", {"width", "height"});
        Take(*screen, "screen.", "width", app.screenWidth);
        Take(*screen, "screen.", "height", app.screenHeight);
    }
    Take(j, "", "identifier", app.identifier);
    Take(j, "", "version", app.version);
}

void ReadHost(const Json& j, engine::DesktopHostSettings& host) {
    const std::string p = "host.";
    OnlyKnownKeys(j, p,
                  {"tablet", "installedApps", "notifications", "updateAvailable", "updateStatus", "freeDiskSpace"});
    Take(j, p, "tablet", host.tablet);
    Take(j, p, "installedApps", host.installedPackages);
    Take(j, p, "notifications", host.notificationsEnabled);
    Take(j, p, "updateAvailable", host.updateAvailable);
    Take(j, p, "updateStatus", host.updateStatus);
    if (j.contains("freeDiskSpace")) {
        std::int64_t megabytes = -1;
        Take(j, p, "freeDiskSpace", megabytes);
        if (megabytes < 0)
            throw Malformed("host.freeDiskSpace must be 0 or more megabytes");
        host.freeDiskSpace = megabytes;
    }
}

void Read(const Json& j, PlayerSettings& s) {
    // The last four sections are read by the services and the client stand-ins, which check their own keys.
    OnlyKnownKeys(j, "",
                  {"platform", "language", "internet", "screen", "identifier", "version", "launchScene", "moduleKey",
                   "contentKey", "caFile", "privacyUrl", "contentServers", "host", "services", "analytics", "remoteConfig",
                   "ads"});
    ReadApp(j, s.app);
    Take(j, "", "launchScene", s.launchScene);
    Take(j, "", "moduleKey", s.moduleKey);
    Take(j, "", "contentKey", s.contentKey);
    Take(j, "", "caFile", s.caFile);
    Take(j, "", "privacyUrl", s.privacyUrl);
    if (auto* servers = Section(j, "contentServers")) {
        OnlyKnownKeys(*servers, "contentServers.", {"primary", "secondary", "china"});
        Take(*servers, "contentServers.", "primary", s.contentServers.primary);
        Take(*servers, "contentServers.", "secondary", s.contentServers.secondary);
        Take(*servers, "contentServers.", "china", s.contentServers.china);
    }
    if (auto* host = Section(j, "host"))
        ReadHost(*host, s.host);
}

} // namespace

bool LoadSettings(const std::string& path, PlayerSettings& settings, std::string* error) {
    std::ifstream in(path);
    if (!in)
        return *error = "cannot read " + path, false;
    auto j = Json::parse(in, nullptr, false);
    if (!j.is_object())
        return *error = path + " is not a JSON object", false;
    PlayerSettings read = settings; // a malformed file changes nothing
    try {
        Read(j, read);
    } catch (const Malformed& e) {
        return *error = path + ": " + e.what(), false;
    }
    settings = std::move(read);
    return true;
}

} // namespace player
