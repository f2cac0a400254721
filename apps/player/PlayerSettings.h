#pragma once
// The player's settings file (JSON): the emulated device and where the app's data lives.
#include "engine/core/Application.h"

#include <string>

namespace player {

struct PlayerSettings {
    engine::ApplicationSettings app;
    std::string launchScene = "Launch";
    std::string moduleKey; // the public key game-logic modules must be signed with, 64 hex digits
    std::string privacyUrl; // the privacy policy page the consent popup opens
};

// Reads the settings file into settings; false with *error set when the file is unreadable or malformed.
bool LoadSettings(const std::string& path, PlayerSettings& settings, std::string* error);

} // namespace player
