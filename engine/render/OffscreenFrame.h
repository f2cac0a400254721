#pragma once
// A draw target in memory: an RGBA frame drawn by SDL's software renderer, so it needs no display. It draws
// the running engine's scene, reads its pixels back and saves them as a PNG.
//
//   engine::OffscreenFrame frame(1280, 720);
//   frame.Render();
//   engine::Color32 c = frame.Pixel(640, 360);   // origin at the bottom left, like screen points
//   frame.SavePng("shot.png", &error);
#include "engine/media/Texture.h"
#include "engine/render/DrawList.h"
#include "engine/render/DrawPass.h"

#include <filesystem>
#include <memory>
#include <string>

namespace engine {

class Renderer;
class Texture2D;

class OffscreenFrame {
public:
    // Sizes are clamped to 1..kMaxTextureSize.
    OffscreenFrame(int width, int height);
    ~OffscreenFrame();
    OffscreenFrame(const OffscreenFrame&) = delete;
    OffscreenFrame& operator=(const OffscreenFrame&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Clears to the background and draws the scene.
    void Render(Color32 background = {0, 0, 0, 255});
    // What the last Render drew.
    const DrawList& drawList() const { return list_; }
    Renderer& renderer();

    // Transparent black outside the frame.
    Color32 Pixel(int x, int y) const;
    std::shared_ptr<Texture2D> ToTexture() const;
    bool SavePng(const std::filesystem::path& path, std::string* error = nullptr) const;

private:
    struct Target;
    int width_, height_;
    std::unique_ptr<Target> target_;
    DrawPass pass_;
    DrawList list_;
};

// Writes a texture as a PNG file (atomically: a reader never sees half a picture); false with *error set.
bool SavePng(const Texture2D& texture, const std::filesystem::path& path, std::string* error = nullptr);

} // namespace engine
