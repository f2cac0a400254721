#pragma once
// The player's pictures and window: the SDL code, with the libraries SDL brings (X11, Wayland, sound), lives
// in a module beside the player that is opened only when a run asks for a window or a picture, so that a
// headless launch maps none of it. Main thread only.
//
//   std::string error;
//   auto module = player::DisplayModule::Load(&error);   // null, with error set, when it cannot be opened
//   auto frame = module->display().RenderFrame();
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace engine {
class Texture2D;
}

namespace player {

class Display {
public:
    virtual ~Display() = default;

    // The --window run: the scene in an SDL window at the display's rate, mouse, touch and focus fed to the
    // event system, the mixer on the audio device. It goes on after the hand-over, until the window is closed
    // or maxSeconds of real time pass. frame runs once per frame after the engine's frame (the player's
    // progress bar and hand-over watch); screenshot, when not empty, is written from the window's last frame.
    // False, with an error line, when no window can be opened.
    virtual bool RunInWindow(double maxSeconds, const std::function<void()>& frame, const std::string& screenshot) = 0;
    // The frame the running engine's scene shows at the emulated screen's size, drawn offscreen (no display
    // needed); null when it cannot be read back.
    virtual std::shared_ptr<engine::Texture2D> RenderFrame() = 0;
    // Writes a texture as a PNG file, atomically; false with *error set.
    virtual bool SavePng(const engine::Texture2D& texture, const std::filesystem::path& path, std::string* error) = 0;
};

// The opened module and the display it made; the display goes before the module is closed. Open it before
// the engine is made, so that it outlives whatever its code made for the engine (textures, the audio output).
class DisplayModule {
public:
    // Null, with *error set, when the module cannot be opened or lacks a symbol it needs.
    static std::unique_ptr<DisplayModule> Load(std::string* error);

    Display& display() { return *display_; }

private:
    struct Close {
        void operator()(void* handle) const;
    };
    using Handle = std::unique_ptr<void, Close>;
    DisplayModule(Handle handle, std::unique_ptr<Display> display);
    Handle handle_;                    // closed last,
    std::unique_ptr<Display> display_; // after the display its code made
};

} // namespace player

// The module's entry point, which the loader looks up by this name: a new display, owned by the caller.
extern "C" player::Display* PlayerDisplayCreate();
inline constexpr const char* kDisplayEntryPoint = "PlayerDisplayCreate";
