#pragma once
// Draws draw lists through an SDL renderer (a window's, or the software one of an offscreen frame), keeping
// one renderer texture per engine texture and uploading it again only when its pixels changed. Textures
// nothing holds any more are let go after each draw.
//
//   engine::Renderer renderer(sdlRenderer);   // not owned; it must outlive this object
//   renderer.Clear({0, 0, 0, 255});
//   renderer.Draw(list);
#include "engine/media/Texture.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace engine {

class DrawList;
class Texture2D;

class Renderer {
public:
    explicit Renderer(SDL_Renderer* renderer);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    SDL_Renderer* sdl() const { return renderer_; }
    void Clear(Color32 color);
    void Draw(const DrawList& list);
    // What the target shows now, as a texture (bottom row first); null when it cannot be read.
    std::shared_ptr<Texture2D> ReadFrame() const;
    // The renderer texture of an engine texture, uploaded when needed; null for none or an empty one.
    SDL_Texture* TextureFor(const std::shared_ptr<const Texture>& texture);

private:
    struct Uploaded {
        std::weak_ptr<const Texture> owner;
        SDL_Texture* texture = nullptr;
        uint64_t version = 0;
        int width = 0, height = 0;
    };
    void Upload(const Texture& texture, Uploaded& entry);
    void DropUnheld();

    SDL_Renderer* renderer_;
    // Keyed by address, each with a weak handle that tells a texture reborn at the same address apart.
    std::map<const Texture*, Uploaded> textures_;
    std::vector<Color32> staging_; // rows flipped for upload, reused
};

} // namespace engine
