#pragma once
// A particle effect inside the UI: a UI graphic whose canvas renderer is given the emitter's mesh directly
// (an empty mesh while no particle lives), with the material and the particle image.
#include "engine/ui/Graphic.h"
#include "runtime/kit/particles/Particle2DPlayback.h"

#include <cstdint>
#include <memory>

namespace engine {
class CanvasRenderer;
class Mesh;
} // namespace engine

namespace resident {

class Particle2DUGUI final : public engine::Graphic, public Particle2DPlayback {
public:
    bool rectTransAutosize = true;

    engine::CanvasRenderer& canvasRenderer();

    // The UI rebuilding the element for drawing: an emitter not played yet shows nothing; one that this
    // frame's LateUpdate has not stepped (a frame drawn outside the frame loop) is stepped here, once.
    void OnRebuild() override;

protected:
    void Awake() override;
    void Start() override { StartPlayback(); }
    void LateUpdate() override;
    void OnDestroy() override { ReleaseEmitter(); }

    engine::Behaviour& Owner() override { return *this; }
    void EmitterReady(const std::shared_ptr<engine::Texture>& mainTexture) override;
    void Present() override;
    // The graphic's own colour tints the particles.
    engine::Color Tint() const override { return color(); }

private:
    std::shared_ptr<engine::Mesh> m_EmptyMesh;
    int64_t m_steppedFrame = -1;
};

} // namespace resident
