/*
 * Sets up, steps and releases the one emitter that both particle components drive. StartPlayback
 * runs Init, which builds the emitter only when there is a material and an image; StepFrame then
 * steps a playing emitter through UpdateParticles. The hooks PrepareInit, EmitterReady, BeforeStep
 * and Present let the component do its drawing around these steps.
 */
#include "runtime/kit/particles/Particle2DPlayback.h"

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/media/Material.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"

namespace resident {

std::shared_ptr<engine::Texture> Particle2DPlayback::mainTexture() const {
    if (configValues) {
        if (configValues->sprite && configValues->sprite->texture())
            return configValues->sprite->texture();
        if (configValues->texture)
            return configValues->texture;
    }
    return m_Material ? m_Material->mainTexture() : nullptr;
}

void Particle2DPlayback::StartPlayback() {
    // Puts the material's image into the shared settings, so mainTexture() finds it there even if
    // the material is replaced later.
    if (configValues && !configValues->texture && m_Material)
        configValues->texture = m_Material->mainTexture();
    Init();
    if (playOnAwake && delayPlay > 0)
        Owner().StartRoutine(DelayedPlay());
}

engine::Routine Particle2DPlayback::DelayedPlay() {
    co_await engine::WaitForSeconds{delayPlay};
    Play();
}

void Particle2DPlayback::Init() {
    PrepareInit();
    const auto texture = mainTexture();
    if (!m_Material || !texture)
        return;
    if (!m_emitter)
        m_emitter = std::make_unique<Particle2D>();
    m_emitter->simulationSpace = simulationSpace;
    m_emitter->material = m_Material;
    // With a delay of 2 the emitter is set up but not started, and DelayedPlay starts it 2 seconds
    // later.
    m_emitter->Init(&Owner().transform(), playOnAwake && delayPlay <= 0);
    m_emitter->SetParticle2DConfigVO(configValues, prewarm);
    EmitterReady(texture);
}

void Particle2DPlayback::Play() {
    if (m_emitter)
        m_emitter->Play();
}

void Particle2DPlayback::Stop(bool clear) {
    if (!m_emitter)
        return;
    m_emitter->Stop(clear);
    // StepFrame skips an emitter that is not playing, so the emptied mesh is handed on here.
    if (clear)
        Present();
}

void Particle2DPlayback::ResetParticle() {
    Stop(true);
    Init();
}

void Particle2DPlayback::UpdateParticles() {
    const auto texture = mainTexture();
    if (!m_Material || !texture || !m_emitter || !m_emitter->mesh())
        return;
    BeforeStep();
    // Copied again at each step, so changes to the component's fields take effect while it plays.
    m_emitter->simulationSpace = simulationSpace;
    m_emitter->material = m_Material;
    m_emitter->color = Tint();
    if (const auto& config = m_emitter->config())
        config->texture = texture;
    m_emitter->AdvanceTime(static_cast<float>(engine::Engine::Current().GetTime().deltaTime) * speedScale);
    Present();
}

void Particle2DPlayback::StepFrame() {
    if (!m_emitter || !m_emitter->isPlaying())
        return;
    UpdateParticles();
    const auto& config = m_emitter->config();
    if (autoRemove && config && !config->isLooop && m_emitter->isOver())
        engine::Object::Destroy(&Owner().gameObject());
}

void Particle2DPlayback::ReleaseEmitter() {
    if (m_emitter)
        m_emitter->Destroy();
    m_emitter.reset();
    m_Material.reset();
    configValues.reset();
}

} // namespace resident
