#pragma once
// What a UI element hands the canvas to draw: a mesh, a material and the texture to draw it with. Elements
// that build their own geometry (a particle effect inside the UI) set these directly.
#include "engine/core/Component.h"

#include <memory>

namespace engine {

class Material;
class Mesh;
class Texture;

class CanvasRenderer final : public Component {
public:
    const std::shared_ptr<Mesh>& mesh() const { return mesh_; }
    void SetMesh(std::shared_ptr<Mesh> mesh) { mesh_ = std::move(mesh); }
    const std::shared_ptr<Material>& material() const { return material_; }
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    void SetMaterial(std::shared_ptr<Material> material, std::shared_ptr<Texture> texture) {
        material_ = std::move(material);
        texture_ = std::move(texture);
    }
    void Clear() {
        mesh_.reset();
        material_.reset();
        texture_.reset();
    }

private:
    std::shared_ptr<Mesh> mesh_;
    std::shared_ptr<Material> material_;
    std::shared_ptr<Texture> texture_;
};

} // namespace engine
