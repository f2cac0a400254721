#include "engine/media/Mesh.h"

#include <algorithm>

namespace engine {

void Mesh::SetVertices(std::vector<Vector3> vertices) {
    if (vertices.size() != vertices_.size()) {
        uv_.clear();
        colors_.clear();
        triangles_.clear();
    }
    vertices_ = std::move(vertices);
}

bool Mesh::SetUVs(std::vector<Vector2> uv) {
    if (!uv.empty() && uv.size() != vertices_.size())
        return false;
    uv_ = std::move(uv);
    return true;
}

bool Mesh::SetColors(std::vector<Color32> colors) {
    if (!colors.empty() && colors.size() != vertices_.size())
        return false;
    colors_ = std::move(colors);
    return true;
}

bool Mesh::SetTriangles(std::vector<int> triangles) {
    const auto count = static_cast<long long>(vertices_.size());
    bool valid = triangles.size() % 3 == 0 &&
                 std::all_of(triangles.begin(), triangles.end(), [count](int i) { return i >= 0 && i < count; });
    if (!valid)
        return false;
    triangles_ = std::move(triangles);
    return true;
}

void Mesh::Clear() {
    vertices_.clear();
    uv_.clear();
    colors_.clear();
    triangles_.clear();
}

} // namespace engine
