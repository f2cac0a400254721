#pragma once
// A particle effect in the scene: the emitter's mesh drawn by the object's MeshRenderer (created when
// missing), sorted by layer and order, with the particle image set as "_MainTex" on the renderer.
//
//   auto* fx = object->AddComponent<resident::Particle2DSystem>();
//   fx->SetMaterial(material);
//   *fx->configValues = resident::PexConfig::ParsePexConfig(text).config();
//   // starts playing on its first frame (playOnAwake); Stop(true) ends it and clears the particles
#include "engine/core/Component.h"
#include "runtime/kit/particles/Particle2DPlayback.h"

#include <string>

namespace engine {
class MeshFilter;
class MeshRenderer;
} // namespace engine

namespace resident {

class Particle2DSystem final : public engine::Behaviour, public Particle2DPlayback {
public:
    engine::Color color{};

    const std::string& sortingLayerName() const { return m_SortingLayerName; }
    void SetSortingLayerName(std::string name);
    int sortingOrder() const { return m_SortingOrder; }
    void SetSortingOrder(int order);

    engine::MeshFilter& meshFilter();
    engine::MeshRenderer& meshRenderer();

protected:
    void Start() override { StartPlayback(); }
    void LateUpdate() override { StepFrame(); }
    void OnEnable() override { ShowRenderer(true); }
    void OnDisable() override { ShowRenderer(false); }
    void OnDestroy() override { ReleaseEmitter(); }

    engine::Behaviour& Owner() override { return *this; }
    void PrepareInit() override;
    void EmitterReady(const std::shared_ptr<engine::Texture>& mainTexture) override;
    void BeforeStep() override;
    engine::Color Tint() const override { return color; }

private:
    void ShowRenderer(bool shown);

    std::string m_SortingLayerName = "Default";
    int m_SortingOrder = 0;
};

} // namespace resident
