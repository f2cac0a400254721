/*
 * Hands the emitter's mesh to a canvas renderer and steps it at most once a frame, from LateUpdate
 * or else from OnRebuild. Both share m_steppedFrame to agree on who has stepped.
 */
#include "runtime/kit/particles/Particle2DUGUI.h"

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/media/Mesh.h"
#include "engine/ui/CanvasRenderer.h"

namespace resident {

void Particle2DUGUI::Awake() {
    Graphic::Awake();
    m_EmptyMesh = std::make_shared<engine::Mesh>();
}

void Particle2DUGUI::LateUpdate() {
    // Recorded before stepping: after LateUpdate in frame 7, a rebuild in frame 7 returns early
    // and does not age the particles twice.
    m_steppedFrame = engine::Engine::Current().GetTime().frameCount;
    StepFrame();
}

void Particle2DUGUI::OnRebuild() {
    const Particle2D* emitter = Emitter();
    if (!emitter || !emitter->isPlaying()) {
        canvasRenderer().SetMesh(m_EmptyMesh);
        return;
    }
    const int64_t frame = engine::Engine::Current().GetTime().frameCount;
    if (m_steppedFrame == frame)
        return;
    m_steppedFrame = frame;
    UpdateParticles();
}

engine::CanvasRenderer& Particle2DUGUI::canvasRenderer() {
    return RequireComponent<engine::CanvasRenderer>(gameObject());
}

void Particle2DUGUI::EmitterReady(const std::shared_ptr<engine::Texture>& mainTexture) {
    canvasRenderer().SetMaterial(m_Material, mainTexture);
}

void Particle2DUGUI::Present() {
    const Particle2D* emitter = Emitter();
    canvasRenderer().SetMesh(emitter && emitter->numParticles() > 0 ? emitter->mesh() : m_EmptyMesh);
}

} // namespace resident
