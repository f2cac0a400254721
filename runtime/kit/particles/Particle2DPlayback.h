#pragma once
// What the two particle components share: their settings, the emitter they own, and how they start, step
// and stop it. Particle2DSystem draws the emitter's mesh in the scene, Particle2DUGUI inside the UI; each
// supplies the drawing through the hooks below and calls StartPlayback, StepFrame and ReleaseEmitter from
// its Start, LateUpdate and OnDestroy.
#include "engine/core/Math.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "runtime/kit/particles/Particle2D.h"
#include "runtime/kit/particles/Particle2DConfig.h"

#include <memory>

namespace engine {
class Material;
class TextAsset;
class Texture;
} // namespace engine

namespace resident {

class Particle2DPlayback {
public:
    std::shared_ptr<engine::Material> m_Material;
    float speedScale = 1;
    bool playOnAwake = true;
    float delayPlay = 0; // seconds before playing on start, with playOnAwake
    bool prewarm = false;
    bool autoRemove = false; // destroy the object once a non-looping effect is over
    SimulationSpace simulationSpace = SimulationSpace::Local;
    std::shared_ptr<engine::TextAsset> effectConfig; // the description the settings came from; not read here
    // Shared with the emitter: changes reach it while it plays.
    std::shared_ptr<Particle2DConfig> configValues = std::make_shared<Particle2DConfig>();

    const std::shared_ptr<engine::Material>& material() const { return m_Material; }
    void SetMaterial(std::shared_ptr<engine::Material> material) { m_Material = std::move(material); }
    // The particle image: the configuration's sprite texture, else its texture, else the material's.
    std::shared_ptr<engine::Texture> mainTexture() const;
    Particle2D* Emitter() const { return m_emitter.get(); }

    void Play();
    void Stop(bool clear);
    // Stops, clears and sets the emitter up again.
    void ResetParticle();
    // Sets the emitter up, once there is a material and a particle image.
    void Init();
    // One step of a set-up emitter, and the mesh handed on.
    void UpdateParticles();

protected:
    Particle2DPlayback() = default;
    virtual ~Particle2DPlayback() = default;
    Particle2DPlayback(const Particle2DPlayback&) = delete;
    Particle2DPlayback& operator=(const Particle2DPlayback&) = delete;

    virtual engine::Behaviour& Owner() = 0;
    // Before Init looks for a material and an image.
    virtual void PrepareInit() {}
    // The emitter is set up: hand its mesh, the material and the image to the drawing.
    virtual void EmitterReady(const std::shared_ptr<engine::Texture>& mainTexture) = 0;
    // Before a step.
    virtual void BeforeStep() {}
    // After the mesh changed.
    virtual void Present() {}
    virtual engine::Color Tint() const = 0;

    void StartPlayback();
    void StepFrame();
    void ReleaseEmitter();

    // The drawing components are created on the object when it has none.
    template <class T> static T& RequireComponent(engine::SceneObject& object) {
        if (auto* found = object.GetComponent<T>())
            return *found;
        return *object.AddComponent<T>();
    }

private:
    engine::Routine DelayedPlay();

    std::unique_ptr<Particle2D> m_emitter;
};

} // namespace resident
