/*
 * Turns JSON text into the services settings held by the running engine. ConfigureServices takes
 * the "services" section out of a whole settings document, while ReadServicesSettings takes that
 * section's object alone; both pass it to Read, which checks and copies the fields. Failures come
 * back as false with a text for the caller, not as exceptions from malformed JSON.
 */
#include "runtime/services/ServicesSettings.h"

#include "engine/core/Engine.h"
#include "engine/core/JsonFields.h"

#include <nlohmann/json.hpp>

namespace resident {
namespace {

using engine::JsonFields;
using Json = JsonFields::Json;

constexpr const char* kSection = "services";

bool Fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// Reads into a copy, so a failure leaves out as it was.
bool Read(const Json& j, ServicesSettings& out, std::string* error) {
    try {
        JsonFields f(j, kSection, {"configServer", "adAppId", "interstitialUnits", "appleId"});
        ServicesSettings s = out;
        f.Text("configServer", s.configServer);
        f.Text("adAppId", s.adAppId);
        f.Texts("interstitialUnits", s.interstitialUnits);
        f.Text("appleId", s.appleId);
        out = std::move(s);
        return true;
    } catch (const engine::FieldError& e) {
        return Fail(error, e.what());
    }
}

} // namespace

ServicesSettings& ServicesSettings::Current() {
    return engine::Engine::Current().Extension<ServicesSettings>();
}

bool ReadServicesSettings(std::string_view json, ServicesSettings& out, std::string* error) {
    // With exceptions turned off, malformed text yields a discarded value, which has to be tested
    // before Read sees it.
    Json j = Json::parse(json, nullptr, false);
    if (j.is_discarded())
        return Fail(error, std::string(kSection) + " is not JSON");
    return Read(j, out, error);
}

bool ConfigureServices(std::string_view settingsDocument, std::string* error) {
    Json doc = Json::parse(settingsDocument, nullptr, false);
    // A discarded value is not an object either, so this one test covers malformed text as well.
    if (!doc.is_object())
        return Fail(error, "the settings document is not a JSON object");
    auto it = doc.find(kSection);
    // A document without the section is valid and leaves the current settings as they are.
    if (it == doc.end())
        return true;
    return Read(*it, ServicesSettings::Current(), error);
}

} // namespace resident
