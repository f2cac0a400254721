/*
 * Stores a mesh's lists so that texture coordinates and colours are each either empty or as long
 * as the vertex list. Vertices go in first, since the other setters check against the count in
 * place. The Set forms take over the caller's vector, while the Copy forms assign into storage the
 * mesh already has.
 */
#include "engine/media/Mesh.h"

#include <algorithm>

namespace engine {

void Mesh::DropPerVertexListsUnless(std::size_t count) {
    if (count == vertices_.size())
        return;
    uv_.clear();
    colors_.clear();
    triangles_.clear();
}

bool Mesh::FitsVertices(std::size_t count) const {
    return count == 0 || count == vertices_.size();
}

void Mesh::SetVertices(std::vector<Vector3> vertices) {
    // Must run before the vertices are replaced, because it compares the new count with the old
    // one.
    DropPerVertexListsUnless(vertices.size());
    vertices_ = std::move(vertices);
}

void Mesh::CopyVertices(std::span<const Vector3> vertices) {
    DropPerVertexListsUnless(vertices.size());
    vertices_.assign(vertices.begin(), vertices.end());
}

bool Mesh::SetUVs(std::vector<Vector2> uv) {
    if (!FitsVertices(uv.size()))
        return false;
    uv_ = std::move(uv);
    return true;
}

bool Mesh::CopyUVs(std::span<const Vector2> uv) {
    if (!FitsVertices(uv.size()))
        return false;
    uv_.assign(uv.begin(), uv.end());
    return true;
}

bool Mesh::SetColors(std::vector<Color32> colors) {
    if (!FitsVertices(colors.size()))
        return false;
    colors_ = std::move(colors);
    return true;
}

bool Mesh::CopyColors(std::span<const Color32> colors) {
    if (!FitsVertices(colors.size()))
        return false;
    colors_.assign(colors.begin(), colors.end());
    return true;
}

bool Mesh::SetTriangles(std::vector<int> triangles) {
    // Signed, so that a negative index compares as negative: with 4 vertices, 0, 1, 3 passes,
    // while a -1 or a 4 rejects the whole list. An empty list passes and removes the triangles.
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
