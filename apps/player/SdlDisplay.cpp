// The display module (Display.h): built as a shared module that links SDL, engine/render and engine/window,
// and takes every other engine symbol from the player that opens it.
#include "apps/player/Display.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/media/AudioMixer.h"
#include "engine/media/Texture2D.h"
#include "engine/render/OffscreenFrame.h"
#include "engine/window/AudioDevice.h"
#include "engine/window/Window.h"

#include <chrono>
#include <thread>

namespace player {
namespace {

// The Display the player gets from the module. It keeps no state between calls: each one works on
// the current engine and application.
class SdlDisplay final : public Display {
public:
    bool RunInWindow(double maxSeconds, const std::function<void()>& frame, const std::string& screenshot) override;

    // The size is read at each call, so a picture follows the emulated screen's size of that
    // moment.
    std::shared_ptr<engine::Texture2D> RenderFrame() override {
        const auto& app = engine::Application::Current();
        engine::OffscreenFrame frame(app.screenWidth(), app.screenHeight());
        frame.Render();
        return frame.ToTexture();
    }

    bool SavePng(const engine::Texture2D& texture, const std::filesystem::path& path, std::string* error) override {
        return engine::SavePng(texture, path, error);
    }
};

// Runs the engine from this loop until the window closes or time is up. Only a window that cannot
// be opened gives false; missing sound or a failed screenshot is logged and the run still counts.
bool SdlDisplay::RunInWindow(double maxSeconds, const std::function<void()>& frame, const std::string& screenshot) {
    auto& eng = engine::Engine::Current();
    std::string error;
    auto window = engine::Window::Open(eng.App().productName(), &error);
    if (!window) {
        engine::Log::Error("player: no window: " + error);
        return false;
    }
    auto& mixer = eng.Extension<engine::AudioMixer>();
    if (auto device = engine::AudioDevice::Open(&error)) {
        engine::Log::Info("player: window " + std::to_string(window->width()) + "x" + std::to_string(window->height()) +
                          " at " + std::to_string(window->refreshRate()) + " Hz, sound through " + device->driver());
        mixer.SetOutput(std::move(device));
    } else {
        engine::Log::Warning("player: no sound: " + error);
    }
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration<double>(1.0 / window->refreshRate());
    // Checked between frames, so a frame already begun is finished even when it passes the limit.
    const auto end = Clock::now() + std::chrono::duration<double>(maxSeconds);
    // The time the next frame is due. Each period is added to the due time and not to the time of
    // waking, so late wake-ups do not add up: at 60 Hz the frames stay about 16.7 ms apart.
    auto next = Clock::now();
    while (Clock::now() < end) {
        if (!window->PumpEvents())
            break; // closed
        // The engine's frame comes first, so the callback sees its results, and both are done
        // before the picture is presented.
        eng.RunFrame();
        frame();
        window->Present();
        // Vertical sync paces most displays; this keeps the rate where it does not (a virtual display).
        next += std::chrono::duration_cast<Clock::duration>(period);
        // A frame that overran starts the schedule afresh from now, so a long stall is not
        // followed by a burst of frames catching up.
        if (next > Clock::now())
            std::this_thread::sleep_until(next);
        else
            next = Clock::now();
    }
    if (!screenshot.empty()) {
        const auto shot = window->Screenshot();
        if (!shot || !engine::SavePng(*shot, screenshot, &error))
            engine::Log::Error("player: no screenshot at " + screenshot + ": " + (shot ? error : "unreadable"));
        else
            engine::Log::Info("player: screenshot " + screenshot);
    }
    mixer.SetOutput(nullptr); // the device goes before the window's SDL
    return true;
}

} // namespace
} // namespace player

// The header declares this extern "C", which keeps the name unmangled for the loader's lookup by
// text.
player::Display* PlayerDisplayCreate() {
    return new player::SdlDisplay();
}
