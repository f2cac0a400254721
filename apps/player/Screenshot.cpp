/*
 * Renders one frame offscreen at the current application's screen size, saves it as a PNG and logs
 * either the path or the reason the save failed.
 */
#include "apps/player/Screenshot.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/render/OffscreenFrame.h"

namespace player {

bool WriteScreenshot(const std::string& path) {
    const auto& app = engine::Application::Current();
    engine::OffscreenFrame frame(app.screenWidth(), app.screenHeight());
    frame.Render();
    std::string error;
    if (!frame.SavePng(path, &error)) {
        engine::Log::Error("player: no screenshot at " + path + ": " + error);
        return false;
    }
    engine::Log::Info("player: screenshot " + path);
    return true;
}

} // namespace player
