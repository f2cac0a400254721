#pragma once
// What a frame draws, flattened: triangles in target pixels (origin at the top left), each run of them with
// the texture it samples. The draw pass fills it, a Renderer draws it. Clearing keeps the storage, so a
// frame like the last one allocates nothing.
#include "engine/core/Math.h"
#include "engine/media/Texture.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace engine {

// Laid out as the renderer's own vertex, so the list is handed over without a copy.
struct DrawVertex {
    Vector2 position; // target pixels, origin at the top left
    Color32 color;
    Vector2 uv; // origin at the top left of the texture
};

// Indices [firstIndex, firstIndex + indexCount) drawn with one texture (none: flat colour).
struct DrawBatch {
    std::shared_ptr<const Texture> texture;
    std::size_t firstIndex = 0;
    std::size_t indexCount = 0;
};

class DrawList {
public:
    const std::vector<DrawVertex>& vertices() const { return vertices_; }
    const std::vector<int>& indices() const { return indices_; }
    std::span<const DrawBatch> batches() const { return {batches_.data(), batchCount_}; }
    std::size_t triangleCount() const { return indices_.size() / 3; }

    void Clear();
    // Starts a run with this texture unless the last one already samples it.
    void UseTexture(const std::shared_ptr<const Texture>& texture);
    // Answers the index of the first vertex added.
    int AddVertex(DrawVertex v) {
        vertices_.push_back(v);
        return static_cast<int>(vertices_.size() - 1);
    }
    // Drops triangles with no area: they would colour no pixel.
    void AddTriangle(int a, int b, int c);
    // Corners in this order as the target shows them: SDL's software renderer turns an axis-aligned quad
    // into a rectangle copy and mirrors its texture when the corners come in another order.
    void AddQuad(int topLeft, int topRight, int bottomRight, int bottomLeft) {
        AddTriangle(topLeft, topRight, bottomRight);
        AddTriangle(bottomRight, bottomLeft, topLeft);
    }

private:
    std::vector<DrawVertex> vertices_;
    std::vector<int> indices_;
    std::vector<DrawBatch> batches_;
    std::size_t batchCount_ = 0; // batches_ beyond it are kept for reuse
};

} // namespace engine
