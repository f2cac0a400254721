#include "runtime/services/ServicesSettings.h"

#include "engine/core/Engine.h"

#include <nlohmann/json.hpp>

#include <array>

namespace resident {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kSection = "services";
constexpr std::array<std::string_view, 4> kKeys = {"configServer", "adAppId", "interstitialUnits", "appleId"};

bool Fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

std::string PathOf(std::string_view key) {
    return std::string(kSection) + "." + std::string(key);
}

bool Read(const Json& j, ServicesSettings& out, std::string* error) {
    if (!j.is_object())
        return Fail(error, std::string(kSection) + " must be an object");
    ServicesSettings s = out;
    for (auto& [key, value] : j.items()) {
        bool known = false;
        for (auto k : kKeys)
            known = known || k == key;
        if (!known)
            return Fail(error, "unknown setting " + PathOf(key));
        if (key == "interstitialUnits") {
            if (!value.is_array())
                return Fail(error, PathOf(key) + " must be an array of texts");
            s.interstitialUnits.clear();
            for (auto& unit : value) {
                if (!unit.is_string())
                    return Fail(error, PathOf(key) + " must be an array of texts");
                s.interstitialUnits.push_back(unit.get<std::string>());
            }
            continue;
        }
        if (!value.is_string())
            return Fail(error, PathOf(key) + " must be a text");
        std::string text = value.get<std::string>();
        if (key == "configServer")
            s.configServer = std::move(text);
        else if (key == "adAppId")
            s.adAppId = std::move(text);
        else
            s.appleId = std::move(text);
    }
    out = std::move(s);
    return true;
}

} // namespace

ServicesSettings& ServicesSettings::Current() {
    return engine::Engine::Current().Extension<ServicesSettings>();
}

bool ReadServicesSettings(std::string_view json, ServicesSettings& out, std::string* error) {
    Json j = Json::parse(json, nullptr, false);
    if (j.is_discarded())
        return Fail(error, std::string(kSection) + " is not JSON");
    return Read(j, out, error);
}

bool ConfigureServices(std::string_view settingsDocument, std::string* error) {
    Json doc = Json::parse(settingsDocument, nullptr, false);
    if (!doc.is_object())
        return Fail(error, "the settings document is not a JSON object");
    auto it = doc.find(kSection);
    if (it == doc.end())
        return true;
    return Read(*it, ServicesSettings::Current(), error);
}

} // namespace resident
