/*
 * Draws the emitter's mesh through the object's MeshRenderer and MeshFilter. PrepareInit settles
 * sorting and material before the shared Init checks for them, and EmitterReady then hands over
 * material, mesh and image.
 */
#include "runtime/kit/particles/Particle2DSystem.h"

#include "engine/core/SceneObject.h"
#include "engine/media/Material.h"
#include "engine/ui/MeshRenderer.h"

namespace resident {

engine::MeshFilter& Particle2DSystem::meshFilter() {
    return RequireComponent<engine::MeshFilter>(gameObject());
}

engine::MeshRenderer& Particle2DSystem::meshRenderer() {
    return RequireComponent<engine::MeshRenderer>(gameObject());
}

void Particle2DSystem::SetSortingLayerName(std::string name) {
    m_SortingLayerName = std::move(name);
    meshRenderer().SetSortingLayerName(m_SortingLayerName);
}

void Particle2DSystem::SetSortingOrder(int order) {
    m_SortingOrder = order;
    meshRenderer().SetSortingOrder(order);
}

void Particle2DSystem::ShowRenderer(bool shown) {
    // Looks the renderer up without creating one, so enabling or disabling the component adds
    // nothing to the object.
    if (auto* renderer = gameObject().GetComponent<engine::MeshRenderer>())
        renderer->SetEnabled(shown);
}

void Particle2DSystem::PrepareInit() {
    engine::MeshRenderer& renderer = meshRenderer();
    renderer.SetSortingLayerName(m_SortingLayerName);
    renderer.SetSortingOrder(m_SortingOrder);
    // A material set on the component wins; otherwise the renderer's own is adopted, which lets
    // Init go on.
    if (!m_Material)
        m_Material = renderer.sharedMaterial;
}

void Particle2DSystem::EmitterReady(const std::shared_ptr<engine::Texture>& mainTexture) {
    engine::MeshRenderer& renderer = meshRenderer();
    renderer.sharedMaterial = m_Material;
    meshFilter().mesh = Emitter()->mesh();
    // Starts from the renderer's current block, so that properties already in it are kept.
    engine::MaterialPropertyBlock block = renderer.GetPropertyBlock();
    block.SetTexture(engine::kMainTexture, mainTexture);
    renderer.SetPropertyBlock(std::move(block));
}

void Particle2DSystem::BeforeStep() {
    // Shown only while particles were alive at the last step.
    meshRenderer().SetEnabled(!Emitter()->isOver());
}

} // namespace resident
