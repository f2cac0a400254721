/*
 * Owns an SDL surface with a software renderer on it, collects the scene into a draw list, draws
 * it there and reads the pixels back. Pixel, ToTexture and SavePng give what the surface holds, so
 * call Render first.
 */
#include "engine/render/OffscreenFrame.h"

#include "engine/io/Files.h"
#include "engine/media/Texture2D.h"
#include "engine/render/Renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace engine {

struct OffscreenFrame::Target {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* sdl = nullptr;
    std::unique_ptr<Renderer> renderer;

    // Each step needs the one before, so a renderer here means that all three exist, which is the
    // one thing the constructor checks.
    Target(int w, int h) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        sdl = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        if (sdl)
            renderer = std::make_unique<Renderer>(sdl);
    }
    ~Target() {
        renderer.reset(); // its textures belong to the SDL renderer
        // The SDL renderer draws into the surface, so it goes first.
        if (sdl)
            SDL_DestroyRenderer(sdl);
        if (surface)
            SDL_FreeSurface(surface);
    }
};

// The target is made from the clamped sizes, which relies on width_ and height_ being declared
// before target_.
OffscreenFrame::OffscreenFrame(int width, int height)
    : width_(std::clamp(width, 1, kMaxTextureSize)), height_(std::clamp(height, 1, kMaxTextureSize)),
      target_(std::make_unique<Target>(width_, height_)) {
    // Without memory for a surface nothing sensible can go on.
    if (!target_->renderer)
        throw std::runtime_error(std::string("OffscreenFrame: ") + SDL_GetError());
}

OffscreenFrame::~OffscreenFrame() = default;

Renderer& OffscreenFrame::renderer() {
    return *target_->renderer;
}

void OffscreenFrame::Render(Color32 background) {
    pass_.Collect(list_, width_, height_);
    Renderer& r = renderer();
    r.Clear(background);
    r.Draw(list_);
    // SDL may queue drawing commands; presenting flushes them to the surface, which Pixel reads
    // directly.
    SDL_RenderPresent(target_->sdl);
}

Color32 OffscreenFrame::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {};
    const SDL_Surface& s = *target_->surface;
    // Surface rows start at the top while y counts from the bottom: in a frame 720 high, y 0 is
    // row 719. The pitch is a row's length in bytes and may include padding.
    const auto* row = static_cast<const uint8_t*>(s.pixels) + static_cast<std::size_t>(height_ - 1 - y) * s.pitch;
    Color32 c;
    // RGBA32 stores its bytes as r, g, b, a on any byte order, so they copy straight into a
    // Color32.
    std::memcpy(&c, row + static_cast<std::size_t>(x) * sizeof(Color32), sizeof c);
    return c;
}

std::shared_ptr<Texture2D> OffscreenFrame::ToTexture() const {
    return target_->renderer->ReadFrame();
}

bool OffscreenFrame::SavePng(const std::filesystem::path& path, std::string* error) const {
    const auto texture = ToTexture();
    if (!texture) {
        if (error)
            *error = std::string("the frame cannot be read: ") + SDL_GetError();
        return false;
    }
    // Qualified to reach the free function, because the member of the same name hides it here.
    return engine::SavePng(*texture, path, error);
}

bool SavePng(const Texture2D& texture, const std::filesystem::path& path, std::string* error) {
    const auto png = texture.EncodeToPNG();
    if (!png) {
        if (error)
            *error = "the picture cannot be encoded";
        return false;
    }
    return WriteFileAtomic(path, {reinterpret_cast<const char*>(png->data()), png->size()}, error);
}

} // namespace engine
