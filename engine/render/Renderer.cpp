/*
 * Draws batches of textured triangles through SDL and keeps an SDL copy of the textures they use.
 * Draw asks TextureFor for the copy behind each non-empty batch; that calls Upload when the
 * texture is new or its pixel version has moved on, and DropUnheld then frees the copies whose
 * engine texture has expired. They share textures_, whose entries own their SDL textures, so a
 * texture must be destroyed before its entry is erased. ReadFrame goes the other way, from the
 * target back to an engine texture.
 */
#include "engine/render/Renderer.h"

#include "engine/core/Log.h"
#include "engine/media/Texture2D.h"
#include "engine/render/DrawList.h"

#include <SDL.h>

#include <cstddef>
#include <cstring>

namespace engine {

// The draw list is handed to SDL as it stands.
static_assert(sizeof(DrawVertex) == sizeof(SDL_Vertex));
// Equal size alone would not do: Draw reinterprets the vertex array, so each field must also sit
// at the same offset.
static_assert(offsetof(DrawVertex, position) == offsetof(SDL_Vertex, position));
static_assert(offsetof(DrawVertex, color) == offsetof(SDL_Vertex, color));
static_assert(offsetof(DrawVertex, uv) == offsetof(SDL_Vertex, tex_coord));

Renderer::Renderer(SDL_Renderer* renderer) : renderer_(renderer) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

// Destroying a texture needs its SDL renderer, which is why the renderer must still exist here.
Renderer::~Renderer() {
    for (auto& [key, entry] : textures_)
        SDL_DestroyTexture(entry.texture);
}

void Renderer::Clear(Color32 c) {
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    SDL_RenderClear(renderer_);
}

void Renderer::Upload(const Texture& texture, Uploaded& entry) {
    const int w = texture.width(), h = texture.height();
    const auto pixels = texture.DrawnPixels();
    // An SDL texture has a fixed size, so a change of size drops it. The null pointer makes the
    // code below create another, or stays as the result when the pixels can't be used.
    if (entry.texture && (entry.width != w || entry.height != h)) {
        SDL_DestroyTexture(entry.texture);
        entry.texture = nullptr;
    }
    // The row copies below trust these numbers, so a pixel count that disagrees with the size
    // stops here. One factor is widened first to keep the product out of int.
    if (w <= 0 || h <= 0 || pixels.size() != static_cast<std::size_t>(w) * h)
        return;
    if (!entry.texture) {
        entry.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
        if (!entry.texture) {
            Log::Error(std::string("Renderer: no texture of ") + std::to_string(w) + "x" + std::to_string(h) + ": " +
                       SDL_GetError());
            return;
        }
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
        entry.width = w;
        entry.height = h;
    }
    SDL_SetTextureScaleMode(entry.texture,
                            texture.filterMode() == FilterMode::Point ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    // Engine textures keep the bottom row first, the renderer the top row.
    staging_.resize(pixels.size());
    const std::size_t row = static_cast<std::size_t>(w);
    // Row y lands at h - 1 - y: with three rows, 0 goes to 2, 1 stays and 2 goes to 0.
    for (int y = 0; y < h; ++y)
        std::memcpy(staging_.data() + row * static_cast<std::size_t>(h - 1 - y), pixels.data() + row * y,
                    row * sizeof(Color32));
    SDL_UpdateTexture(entry.texture, nullptr, staging_.data(), w * static_cast<int>(sizeof(Color32)));
}

SDL_Texture* Renderer::TextureFor(const std::shared_ptr<const Texture>& texture) {
    if (!texture)
        return nullptr;
    auto [it, added] = textures_.try_emplace(texture.get());
    Uploaded& entry = it->second;
    // owner_before compares control blocks, which works even after the old texture has expired. A
    // new texture at a reused address is thus uploaded even if its version happens to equal the
    // stored one.
    if (added || entry.owner.owner_before(texture) || texture.owner_before(entry.owner)) {
        entry.owner = texture;
        // Recorded before the upload, so one that fails is not tried again on every draw, only
        // once the pixels change.
        entry.version = texture->pixelsVersion();
        Upload(*texture, entry);
    } else if (entry.version != texture->pixelsVersion()) {
        entry.version = texture->pixelsVersion();
        Upload(*texture, entry);
    }
    return entry.texture;
}

void Renderer::Draw(const DrawList& list) {
    const auto* vertices = reinterpret_cast<const SDL_Vertex*>(list.vertices().data());
    const int vertexCount = static_cast<int>(list.vertices().size());
    for (const DrawBatch& batch : list.batches()) {
        if (batch.indexCount == 0)
            continue;
        SDL_Texture* texture = TextureFor(batch.texture);
        // A null texture makes SDL fill the triangles with the vertex colours alone, which is
        // right only for a batch that names no texture.
        if (batch.texture && !texture)
            continue; // an empty or unuploadable texture shows nothing, not a flat patch
        // The whole vertex array goes along with each batch, so indices count from the start of
        // the list, not of the batch.
        SDL_RenderGeometry(renderer_, texture, vertices, vertexCount, list.indices().data() + batch.firstIndex,
                           static_cast<int>(batch.indexCount));
    }
    DropUnheld();
}

std::shared_ptr<Texture2D> Renderer::ReadFrame() const {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0)
        return nullptr;
    std::vector<Color32> topFirst(static_cast<std::size_t>(w) * h);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, topFirst.data(),
                             w * static_cast<int>(sizeof(Color32))) != 0)
        return nullptr;
    std::vector<Color32> bottomFirst(topFirst.size());
    const std::size_t row = static_cast<std::size_t>(w);
    for (int y = 0; y < h; ++y)
        std::memcpy(bottomFirst.data() + row * static_cast<std::size_t>(h - 1 - y), topFirst.data() + row * y,
                    row * sizeof(Color32));
    auto texture = std::make_shared<Texture2D>(w, h);
    texture->SetPixels32(bottomFirst);
    return texture;
}

// erase returns the next iterator, so the loop advances by itself only when it keeps an entry.
void Renderer::DropUnheld() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.owner.expired()) {
            SDL_DestroyTexture(it->second.texture);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace engine
