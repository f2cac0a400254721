#pragma once
// The build's settings of the services: where the services configuration lives, and the account values used
// while no configuration is at hand. One record per engine; the player fills it from the "services" section
// of its settings file (keys: runtime/services/README.md).
//
//   std::string error;
//   if (!resident::ConfigureServices(settingsFileText, &error)) Fail(error);
//   resident::ServicesSettings::Current().configServer;   // "https://config.example.org"
#include <string>
#include <string_view>
#include <vector>

namespace resident {

struct ServicesSettings {
    // Base address of the configuration server, without a trailing "/"; "" sets no address.
    std::string configServer;
    // The ad client's app identifier.
    std::string adAppId = "app-0000000000";
    // The ad unit identifiers of the built-in interstitial entries.
    std::vector<std::string> interstitialUnits = {"interstitial-unit-1", "interstitial-unit-2"};
    // The app's numeric store identifier on iOS.
    std::string appleId;

    // The running engine's settings.
    static ServicesSettings& Current();
};

// Reads one JSON object of the keys above into out; an unknown key or a value of the wrong type is an error
// naming it (as "services.configServer"), and then out has not changed.
bool ReadServicesSettings(std::string_view json, ServicesSettings& out, std::string* error);
// Reads the "services" section of a settings document (when present) into the running engine's settings.
bool ConfigureServices(std::string_view settingsDocument, std::string* error);

} // namespace resident
