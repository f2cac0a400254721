/*
 * Builds the frame's triangles as runs that share a texture. Vertices must be added before the
 * triangles that name them, and a texture chosen before the first triangle, or that triangle is
 * dropped.
 */
#include "engine/render/DrawList.h"

namespace engine {

void DrawList::Clear() {
    vertices_.clear();
    indices_.clear();
    // The batches stay for reuse, so their textures are let go here; otherwise an unused batch
    // would keep one alive.
    for (std::size_t i = 0; i < batchCount_; ++i)
        batches_[i].texture.reset();
    batchCount_ = 0;
}

void DrawList::UseTexture(const std::shared_ptr<const Texture>& texture) {
    if (batchCount_ > 0) {
        DrawBatch& last = batches_[batchCount_ - 1];
        if (last.texture == texture)
            return;
        if (last.indexCount == 0) {
            last.texture = texture;
            return;
        }
    }
    if (batchCount_ == batches_.size())
        batches_.emplace_back();
    batches_[batchCount_++] = {texture, indices_.size(), 0};
}

void DrawList::AddTriangle(int a, int b, int c) {
    const Vector2 p = vertices_[static_cast<std::size_t>(a)].position;
    const Vector2 q = vertices_[static_cast<std::size_t>(b)].position;
    const Vector2 r = vertices_[static_cast<std::size_t>(c)].position;
    const float area = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    // Either winding passes: (0,0), (1,0), (0,1) gives 1, the reverse order -1.
    if (!(area != 0) || batchCount_ == 0)
        return;
    indices_.push_back(a);
    indices_.push_back(b);
    indices_.push_back(c);
    batches_[batchCount_ - 1].indexCount += 3;
}

} // namespace engine
