#pragma once
// Drawing a mesh in the scene: MeshFilter holds the mesh, MeshRenderer the material, the sorting and the
// per-renderer texture overrides (its property block). Nothing draws yet; the records are what a renderer
// would read.
#include "engine/core/Component.h"
#include "engine/media/Material.h"

#include <memory>
#include <string>

namespace engine {

class Mesh;
class TemplateSettings;

class MeshFilter final : public Component {
public:
    std::shared_ptr<Mesh> mesh;
};

class MeshRenderer final : public Behaviour {
public:
    std::shared_ptr<Material> sharedMaterial;

    const std::string& sortingLayerName() const { return sortingLayerName_; }
    void SetSortingLayerName(std::string name) { sortingLayerName_ = std::move(name); }
    int sortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order) { sortingOrder_ = order; }

    const MaterialPropertyBlock& GetPropertyBlock() const { return block_; }
    void SetPropertyBlock(MaterialPropertyBlock block) { block_ = std::move(block); }

    // Template settings: "sortingLayerName", "sortingOrder".
    void Configure(const TemplateSettings& settings);

private:
    std::string sortingLayerName_ = "Default";
    int sortingOrder_ = 0;
    MaterialPropertyBlock block_;
};

} // namespace engine
