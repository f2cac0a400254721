/*
 * Shows the engine's screen in a resizable SDL window and feeds the window's input to the event
 * system. Open builds the SDL objects in order of dependence; after that PumpEvents drains SDL's
 * queue into injected pointer and focus events, and Present collects a draw list and draws it.
 * Both directions share the scale and viewport that Fit computes, so a press lands on what is
 * drawn under it. Screenshot redraws the list kept from the last Present.
 */
#include "engine/window/Window.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/media/Texture2D.h"
#include "engine/render/DrawList.h"
#include "engine/render/DrawPass.h"
#include "engine/render/Renderer.h"
#include "engine/ui/EventSystem.h"
#include "engine/window/SdlSubsystem.h"

#include <SDL.h>

#include <algorithm>

namespace engine {
namespace {

// Room left for the desktop's panels and the window's frame.
constexpr float kDesktopShare = 0.9f;
constexpr int kDefaultRefreshRate = 60;
constexpr Color32 kBackground{0, 0, 0, 255};

} // namespace

// Owns the SDL objects and the mapping between window and screen. The pointers stay null until
// Open fills them, so an Impl abandoned halfway can still be destroyed.
struct Window::Impl {
    std::unique_ptr<SdlSubsystem> video;
    SDL_Window* window = nullptr;
    SDL_Renderer* sdl = nullptr;
    std::unique_ptr<Renderer> renderer;
    DrawPass pass;
    // Kept between frames because Screenshot draws it again.
    DrawList list;
    int width = 0, height = 0;
    float scale = 1;     // window pixels per screen point
    SDL_Rect viewport{}; // where the screen is drawn in the window: scaled to fit, centred
    int refreshRate = kDefaultRefreshRate;
    // The one finger followed as the pointer; its id means something only while fingerDown is
    // true.
    SDL_FingerID finger = 0;
    bool fingerDown = false;

    // The SDL renderer goes before the window it draws to. The video subsystem is a member, so it
    // ends only after this body, when nothing uses it any more.
    ~Impl() {
        renderer.reset(); // its textures belong to the SDL renderer
        if (sdl)
            SDL_DestroyRenderer(sdl);
        if (window)
            SDL_DestroyWindow(window);
    }

    // Window pixels (origin at the top left) to screen points (origin at the bottom left).
    Vector2 ToScreen(float x, float y) const {
        // The viewport's offset comes off first, then the scale, and y is flipped. With a 1080 by
        // 1920 screen at scale 0.5 and a viewport at (0, 20), window point (270, 500) becomes
        // (540, 960), the screen's centre.
        return {(x - static_cast<float>(viewport.x)) / scale,
                static_cast<float>(Application::Current().screenHeight()) -
                    (y - static_cast<float>(viewport.y)) / scale};
    }

    // The screen scaled to fit a window of that many pixels, keeping its shape.
    void Fit(int w, int h) {
        const auto& app = Application::Current();
        // At least 1, so that the divisions below hold for a screen without a size.
        const float screenW = static_cast<float>(std::max(1, app.screenWidth()));
        const float screenH = static_cast<float>(std::max(1, app.screenHeight()));
        // The tighter direction decides: a 1080 by 1920 screen in a 540 by 1000 window gets
        // min(0.5, 0.52) = 0.5, a viewport of 540 by 960 and bars of 20 pixels above and below.
        scale = std::min(static_cast<float>(w) / screenW, static_cast<float>(h) / screenH);
        viewport.w = std::max(1, static_cast<int>(screenW * scale));
        viewport.h = std::max(1, static_cast<int>(screenH * scale));
        viewport.x = (w - viewport.w) / 2;
        viewport.y = (h - viewport.h) / 2;
    }

    // Esc, and Ctrl+Q as desktop programs have it, close the window.
    static bool IsQuitKey(const SDL_KeyboardEvent& key) {
        // KMOD_CTRL holds the bits of both Ctrl keys, so either one counts.
        return key.keysym.sym == SDLK_ESCAPE || (key.keysym.sym == SDLK_q && (key.keysym.mod & KMOD_CTRL) != 0);
    }

    void Handle(const SDL_Event& e) {
        auto& events = EventSystem::Current();
        switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            // Mouse events that SDL made from touches are dropped here too, as the finger cases
            // below already deliver those touches. Only the left button presses.
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                events.InjectPointerDown(ToScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID)
                events.InjectPointerMove(ToScreen(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                events.InjectPointerUp(ToScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
            break;
        case SDL_FINGERDOWN:
            // The event system has a single pointer, so further fingers are ignored until the
            // first one lifts.
            if (!fingerDown) {
                fingerDown = true;
                finger = e.tfinger.fingerId;
                // SDL gives finger positions as fractions of the window, so 0.5 in a window 540
                // wide is pixel 270.
                events.InjectPointerDown(ToScreen(e.tfinger.x * width, e.tfinger.y * height));
            }
            break;
        case SDL_FINGERMOTION:
            if (fingerDown && e.tfinger.fingerId == finger)
                events.InjectPointerMove(ToScreen(e.tfinger.x * width, e.tfinger.y * height));
            break;
        case SDL_FINGERUP:
            if (fingerDown && e.tfinger.fingerId == finger) {
                fingerDown = false;
                events.InjectPointerUp(ToScreen(e.tfinger.x * width, e.tfinger.y * height));
            }
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                // Finger positions use the new size at once; the viewport follows at the next
                // Present.
                width = e.window.data1;
                height = e.window.data2;
            } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                events.InjectFocus(true);
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                events.InjectFocus(false);
            break;
        default:
            break;
        }
    }
};

std::unique_ptr<Window> Window::Open(const std::string& title, std::string* error) {
    // Builds the message from SDL's last error before the half-built Impl is destroyed, since its
    // cleanup calls SDL again.
    auto fail = [error](const std::string& what) {
        if (error)
            *error = what + ": " + SDL_GetError();
        return nullptr;
    };
    // Touches arrive as touches; SDL's mouse copies of them would press twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    auto impl = std::make_unique<Impl>();
    impl->video = SdlSubsystem::Start(SDL_INIT_VIDEO, error);
    if (!impl->video)
        return nullptr;
    const auto& app = Application::Current();
    const int screenW = std::max(1, app.screenWidth()), screenH = std::max(1, app.screenHeight());
    // Starts as the screen's own size, so there are bounds to work with if SDL reports none.
    SDL_Rect desktop{0, 0, screenW, screenH};
    SDL_GetDisplayUsableBounds(0, &desktop);
    // Shrinks a screen too large for the desktop but never enlarges one: 1080 by 1920 on a 1920 by
    // 1080 desktop gets a scale of about 0.506, limited by the height.
    impl->scale = std::min({1.0f, kDesktopShare * static_cast<float>(desktop.w) / static_cast<float>(screenW),
                            kDesktopShare * static_cast<float>(desktop.h) / static_cast<float>(screenH)});
    impl->width = std::max(1, static_cast<int>(static_cast<float>(screenW) * impl->scale));
    impl->height = std::max(1, static_cast<int>(static_cast<float>(screenH) * impl->scale));
    impl->Fit(impl->width, impl->height);
    impl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, impl->width,
                                    impl->height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!impl->window)
        return fail("no window");
    // Prefers a renderer that waits for the display's refresh; the software fallback does not ask
    // for that.
    impl->sdl = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!impl->sdl)
        impl->sdl = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->sdl)
        return fail("no renderer");
    impl->renderer = std::make_unique<Renderer>(impl->sdl);
    SDL_DisplayMode mode{};
    // A display that reports no rate, or 0, leaves the default of 60.
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
        impl->refreshRate = mode.refresh_rate;
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as unique_ptr needs to delete it.
Window::~Window() = default;

// A request to close does not stop the loop, so the remaining events are still handed on. The
// result covers this call alone: a caller that ignores false gets true next time unless another
// request arrives.
bool Window::PumpEvents() {
    bool open = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) ||
            (e.type == SDL_KEYDOWN && Impl::IsQuitKey(e.key)))
            open = false;
        else
            impl_->Handle(e);
    }
    return open;
}

void Window::Present() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(impl_->sdl, &w, &h);
    // Fitted anew for each frame, so a resized window or a changed screen size takes effect here,
    // for drawing and for the input that follows.
    impl_->Fit(w, h);
    impl_->renderer->Clear(kBackground);
    SDL_RenderSetViewport(impl_->sdl, &impl_->viewport);
    // The pass is given the viewport's size, not the window's, so the bars take no part in the
    // layout.
    impl_->pass.Collect(impl_->list, impl_->viewport.w, impl_->viewport.h);
    impl_->renderer->Draw(impl_->list);
    SDL_RenderPresent(impl_->sdl);
}

std::shared_ptr<Texture2D> Window::Screenshot() const {
    // The frame shown, drawn again: what a renderer holds after presenting is not defined. The viewport (the
    // screen without the window's bars) is what is read.
    impl_->renderer->Clear(kBackground);
    SDL_RenderSetViewport(impl_->sdl, &impl_->viewport);
    // Nothing is collected again, so changes made to the scene since the last Present do not add
    // to or remove from the list.
    impl_->renderer->Draw(impl_->list);
    return impl_->renderer->ReadFrame();
}

int Window::refreshRate() const {
    return impl_->refreshRate;
}
// The window's width including any bars, as last reported by SDL, not the screen's.
int Window::width() const {
    return impl_->width;
}
int Window::height() const {
    return impl_->height;
}

} // namespace engine
