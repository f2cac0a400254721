/*
 * Saves a single offscreen frame of the running scene as a picture and logs the outcome.
 */
#include "apps/player/Screenshot.h"

#include "apps/player/Display.h"
#include "engine/core/Log.h"

namespace player {

bool WriteScreenshot(Display& display, const std::string& path) {
    // Stays in the log line when RenderFrame returns null, since SavePng is then not called.
    std::string error = "unreadable";
    const auto frame = display.RenderFrame();
    if (!frame || !display.SavePng(*frame, path, &error)) {
        engine::Log::Error("player: no screenshot at " + path + ": " + error);
        return false;
    }
    engine::Log::Info("player: screenshot " + path);
    return true;
}

} // namespace player
