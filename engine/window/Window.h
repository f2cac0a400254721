#pragma once
// The player's window: an SDL window showing the running engine's scene, the screen size scaled down to fit
// the desktop. It may be resized: the scene is scaled to fit it, keeping its shape, with bars beside or
// above it. Esc and Ctrl+Q close it, as the window manager's close does. Mouse and touch become the event
// system's pointer input (the first finger down is the
// pointer; further fingers are ignored, as the event system has one pointer), window focus becomes
// InjectFocus. Main thread only.
//
//   std::string error;
//   auto window = engine::Window::Open("Dress-up", &error);   // null without a display
//   while (window->PumpEvents()) { eng.RunFrame(); window->Present(); }
#include <memory>
#include <string>

namespace engine {

class Texture2D;

class Window {
public:
    // A window for the running engine's screen size; null, with *error set, when none can be opened.
    static std::unique_ptr<Window> Open(const std::string& title, std::string* error = nullptr);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Hands the pending window events to the event system; false once the window has been closed.
    bool PumpEvents();
    // Draws the scene and shows it.
    void Present();
    // What the window shows now; null when it cannot be read.
    std::shared_ptr<Texture2D> Screenshot() const;
    // The display's refresh rate in frames a second (60 when it does not say).
    int refreshRate() const;
    int width() const;
    int height() const;

private:
    struct Impl;
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace engine
