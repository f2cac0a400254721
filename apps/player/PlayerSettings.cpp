#include "apps/player/PlayerSettings.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace player {

bool LoadSettings(const std::string& path, PlayerSettings& settings, std::string* error) {
    std::ifstream in(path);
    if (!in) return *error = "cannot read " + path, false;
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) return *error = path + " is not a JSON object", false;
    auto& app = settings.app;
    if (auto p = j.value("platform", ""); !p.empty()) {
        auto parsed = engine::ParsePlatform(p);
        if (!parsed) return *error = "unknown platform \"" + p + "\"", false;
        app.platform = *parsed;
    }
    if (auto l = j.value("language", ""); !l.empty()) {
        auto parsed = engine::ParseLanguage(l);
        if (!parsed) return *error = "unknown language \"" + l + "\"", false;
        app.language = *parsed;
    }
    if (j.contains("internet") && j["internet"].is_boolean())
        app.reachability = j["internet"].get<bool>() ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                                                     : engine::NetworkReachability::NotReachable;
    if (auto s = j.find("screen"); s != j.end() && s->is_object()) {
        app.screenWidth = s->value("width", app.screenWidth);
        app.screenHeight = s->value("height", app.screenHeight);
    }
    app.identifier = j.value("identifier", app.identifier);
    app.version = j.value("version", app.version);
    settings.launchScene = j.value("launchScene", settings.launchScene);
    settings.moduleKey = j.value("moduleKey", settings.moduleKey);
    settings.privacyUrl = j.value("privacyUrl", settings.privacyUrl);
    return true;
}

} // namespace player
