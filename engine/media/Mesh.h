#pragma once
// A triangle mesh: vertices with optional texture coordinates and colours, and triangles as index triples.
// Per-vertex lists always match the vertices: setting vertices of another count drops the texture
// coordinates, colours and triangles that described the old ones.
#include "engine/core/Math.h"
#include "engine/media/AssetObject.h"
#include "engine/media/Texture.h"

#include <vector>

namespace engine {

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
    void Clear();

protected:
    void Release() override { Clear(); }

private:
    std::vector<Vector3> vertices_;
    std::vector<Vector2> uv_;
    std::vector<Color32> colors_;
    std::vector<int> triangles_;
};

} // namespace engine
