#pragma once
// A triangle mesh: vertices with optional texture coordinates and colours, and triangles as index triples.
// Per-vertex lists always match the vertices: setting vertices of another count drops the texture
// coordinates, colours and triangles that described the old ones.
//
// A mesh rewritten every frame (particles) uses the Copy forms: they copy into the mesh's own storage, which
// is reused while the count stays the same, so the rewrite allocates nothing.
#include "engine/core/Math.h"
#include "engine/media/AssetObject.h"
#include "engine/media/Texture.h"

#include <span>
#include <vector>

namespace engine {

// An axis-aligned box: its centre and half its size on each axis.
struct Bounds {
    Vector3 center, extents;
    friend bool operator==(Bounds, Bounds) = default;
};

class Mesh final : public AssetObject {
public:
    const std::vector<Vector3>& vertices() const { return vertices_; }
    const std::vector<Vector2>& uv() const { return uv_; }
    const std::vector<Color32>& colors() const { return colors_; }
    const std::vector<int>& triangles() const { return triangles_; }

    void SetVertices(std::vector<Vector3> vertices);
    // False (unchanged) unless empty or one per vertex.
    bool SetUVs(std::vector<Vector2> uv);
    bool SetColors(std::vector<Color32> colors);
    // False (unchanged) unless a multiple of three indices, each naming a vertex.
    bool SetTriangles(std::vector<int> triangles);
    void CopyVertices(std::span<const Vector3> vertices);
    bool CopyColors(std::span<const Color32> colors);
    bool CopyUVs(std::span<const Vector2> uv);
    void Clear();

    // The box a renderer culls the mesh by.
    Bounds bounds() const { return bounds_; }
    void SetBounds(Bounds bounds) { bounds_ = bounds; }

protected:
    void Release() override { Clear(); }

private:
    void DropPerVertexListsUnless(std::size_t count);
    bool FitsVertices(std::size_t count) const; // empty, or one per vertex

    std::vector<Vector3> vertices_;
    std::vector<Vector2> uv_;
    std::vector<Color32> colors_;
    std::vector<int> triangles_;
    Bounds bounds_;
};

} // namespace engine
