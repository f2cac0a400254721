#pragma once
// The player's settings file (JSON): the emulated device, the host's answers, the build's content servers,
// where the app's data lives. The sections of the services and of the client stand-ins ("services",
// "analytics", "remoteConfig", "ads") are read by their own readers from the same file.
#include "engine/core/Application.h"
#include "engine/host/DesktopHost.h"
#include "runtime/hotupdate/UpdateTypes.h"

#include <string>
#include <string_view>

namespace player {

struct PlayerSettings {
    engine::ApplicationSettings app;
    std::string launchScene = "Launch";
    std::string moduleKey;       // the public key game-logic modules must be signed with, 64 hex digits
    std::string contentKey;      // the public key version files and pack metadata must be signed with; empty: unsigned
    std::string caFile;          // a PEM bundle of the authorities https servers must chain to; empty: the system's
    bool followRedirects = true; // follow a server's redirects (at most 5, never from https to http)
    bool digestCache = true;     // remember installed files' digests between update checks (DigestCache.h)
    std::string privacyUrl;      // the privacy policy page the consent popup opens
    resident::ContentServers contentServers;
    engine::DesktopHostSettings host;
};

// Reads the text of the settings file at path into settings; false with *error set, naming path, when it is
// malformed (an unknown key or a value of the wrong type included), and then settings has not changed.
bool ReadSettings(std::string_view text, const std::string& path, PlayerSettings& settings, std::string* error);

} // namespace player
