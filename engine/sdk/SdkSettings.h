#pragma once
// The stand-ins' settings as the player's settings file holds them, in the sections "analytics",
// "remoteConfig" and "ads" (their keys: engine/sdk/README.md).
//
//   std::string error;
//   if (!engine::ConfigureSdkClients(settingsFileText, &error)) Fail(error);
//
// Each reader takes the text of one JSON object, sets the keys it holds and keeps the other values; an unknown
// key, a value of the wrong type or a negative time is an error naming it (as "ads.units.u1.fill"), and
// then nothing of `out` has changed.
#include "engine/sdk/AdsClient.h"
#include "engine/sdk/AnalyticsClient.h"
#include "engine/sdk/RemoteConfigClient.h"

#include <string>
#include <string_view>

namespace engine {

bool ReadAnalyticsSettings(std::string_view json, AnalyticsSettings& out, std::string* error);
bool ReadRemoteConfigSettings(std::string_view json, RemoteConfigSettings& out, std::string* error);
// A unit listed in "units" starts from "defaultUnit".
bool ReadAdsSettings(std::string_view json, AdsSettings& out, std::string* error);

// Reads the three sections of a settings document (each may be missing; other keys are not looked at) and
// configures the running engine's clients with them. Nothing is configured when any of them is malformed.
bool ConfigureSdkClients(std::string_view settingsDocument, std::string* error);

} // namespace engine
