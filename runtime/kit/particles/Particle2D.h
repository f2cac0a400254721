#pragma once
// The 2D particle emitter: up to MAX_NUM_PARTICLES textured quads simulated on the CPU in gravity mode
// (gravity, radial and tangential acceleration) or radial mode (orbits around the emitter), written into one
// dynamic mesh. The owning component (Particle2DSystem, Particle2DUGUI) draws the mesh and steps the emitter.
//
//   Particle2D emitter;
//   emitter.Init(&object->transform(), true);          // playing from the start
//   emitter.SetParticle2DConfigVO(config, false);      // capacity, emission time and rate from the settings
//   emitter.AdvanceTime(1.0f / 60);                    // once per frame
//
// Every buffer is allocated when the capacity is set; a step allocates nothing. Live particles stay packed at
// the front of the slots (a dead one swaps with the last live one) and free slots are parked at (0, 0).
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/media/Mesh.h"
#include "runtime/kit/particles/Particle2DConfig.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace engine {
class Material;
class Transform;
} // namespace engine

namespace resident {

// Where particles live once born: with the owner (Local), or in the world, left behind as the owner moves.
enum class SimulationSpace { Local, World };

struct ParticleVO {
    float x = 0, y = 0;
    float scale = 1;
    float rotation = 0; // radians
    engine::Color color{};
    float currentTime = 0, totalTime = 1;
};

struct PDParticle : ParticleVO {
    engine::Color colorArgb{}, colorArgbDelta{0, 0, 0, 0};
    float startX = 0, startY = 0;
    float velocityX = 0, velocityY = 0;
    float radialAcceleration = 0, tangentialAcceleration = 0;
    float emitRadius = 0, emitRadiusDelta = 0;
    float emitRotation = 0, emitRotationDelta = 0;
    float rotationDelta = 0, scaleDelta = 0;
};

class Particle2D {
public:
    static constexpr int MAX_NUM_PARTICLES = 16383;
    // An emission time of this value never runs out.
    static constexpr float kForever = std::numeric_limits<float>::max();

    Particle2D();
    virtual ~Particle2D();
    Particle2D(const Particle2D&) = delete;
    Particle2D& operator=(const Particle2D&) = delete;

    // Remembers the owner, creates the mesh and resets the emitter; playing at once with isPlayOnAwake.
    void Init(engine::Transform* transform, bool isPlayOnAwake);
    // Takes the settings (shared: the owner's later changes reach the emitter): emission time, capacity,
    // emission rate, and with prewarm a looping effect starts one life into its run.
    void SetParticle2DConfigVO(std::shared_ptr<Particle2DConfig> config, bool prewarm);

    int capacity() const { return m_Capacity; }
    // Clamped to 0..MAX_NUM_PARTICLES; allocates that many fresh particles (none alive) and the mesh buffers.
    void SetCapacity(int value);

    // NaN: for ever for a looping configuration, else its defaultDuration.
    void Play(float duration = std::numeric_limits<float>::quiet_NaN());
    void Stop(bool clearParticles);
    void Clear();
    // Spawns up to count particles at once, each already a random part into its life.
    void Populate(int count);
    void UpdateUV();
    // Lets go of the mesh, buffers, particles, settings and owner.
    void Destroy();

    // One simulation step: ages and moves the particles, emits new ones, writes the mesh.
    void AdvanceTime(float passedTime);

    bool isEmitting() const { return emissionTime > 0 && emissionRate > 0; }
    int numParticles() const { return m_NumParticles; }
    const std::shared_ptr<engine::Mesh>& mesh() const { return m_Mesh; }
    std::span<const engine::Vector3> vertices() const { return m_Vertices; }
    std::span<const engine::Vector2> uvs() const { return m_Uvs; }
    std::span<const engine::Color32> colors() const { return m_Colors; }
    std::span<const int> triangles() const { return m_Triangles; }
    std::span<const PDParticle> particles() const {
        return {m_Particles.data(), static_cast<std::size_t>(m_NumParticles)};
    }
    const std::shared_ptr<Particle2DConfig>& config() const { return m_particleConfigVO; }
    bool isOver() const { return m_isOver; }
    bool isPlaying() const { return m_IsPlayed; }
    engine::Bounds bounds() const { return m_bounds; }

    float emissionRate = 10; // particles per second
    float emissionTime = 0;  // seconds of emission left; kForever for ever
    float emitterX = 0, emitterY = 0;
    engine::Color color{}; // tint of every particle
    std::shared_ptr<engine::Material> material;
    SimulationSpace simulationSpace = SimulationSpace::Local;
    // Called when the last particle dies after emission has ended.
    std::function<void()> OnComplete;

protected:
    virtual PDParticle CreateParticle();
    virtual void InitParticle(PDParticle& particle);
    virtual void AdvanceParticle(PDParticle& particle, float passedTime);

    // value + variance * (2r - 1), r uniform in [0, 1).
    float Spread(float value, float variance);

private:
    void UpdateMesh();
    void PushBuffersToMesh();
    void WriteCellUvs(int slot);
    void ParkSlot(int slot);
    void ParkFreeSlots();
    void Age(float passedTime);
    void Emit(float passedTime);
    void Draw();
    void Complete();
    // World space with a gravity-mode configuration and an owner: positions are kept in world terms.
    bool SimulatesInWorld() const;
    engine::Vector2 ImageSize() const;
    float Random01();

    std::shared_ptr<engine::Mesh> m_Mesh;
    std::vector<engine::Vector3> m_Vertices;
    std::vector<engine::Vector2> m_Uvs;
    std::vector<engine::Color32> m_Colors;
    std::vector<int> m_Triangles;
    engine::Vector2 m_CellUv[4];
    std::vector<PDParticle> m_Particles;
    float m_FrameTime = 0;
    int m_NumParticles = 0;
    int m_Capacity = 100;
    engine::Bounds m_bounds;
    std::shared_ptr<Particle2DConfig> m_particleConfigVO;
    engine::Ref<engine::Transform> m_transform;
    bool m_isOver = false;
    bool m_IsPlayed = false;
    std::uint32_t m_random;
};

} // namespace resident
