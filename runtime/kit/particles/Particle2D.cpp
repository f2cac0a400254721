#include "runtime/kit/particles/Particle2D.h"

#include "engine/core/Transform.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture.h"
#include "engine/media/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

namespace resident {
namespace {

constexpr float kSlotDepthStep = 0.00004f; // each slot a little further back, so quads never tie in depth
constexpr engine::Vector3 kBoundsExtents{5000, 5000, 0.05f};

engine::Color Times(engine::Color a, engine::Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

} // namespace

Particle2D::Particle2D() : m_random(std::random_device{}() | 1u) {}

Particle2D::~Particle2D() = default;

float Particle2D::Random01() {
    // xorshift32: cheap, and good enough for spreading particles.
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    return static_cast<float>(m_random >> 8) * (1.0f / 16777216.0f);
}

float Particle2D::Spread(float value, float variance) {
    return value + variance * (Random01() * 2 - 1);
}

void Particle2D::Init(engine::Transform* transform, bool isPlayOnAwake) {
    m_transform = transform;
    m_Mesh = std::make_shared<engine::Mesh>();
    PushBuffersToMesh();
    m_FrameTime = 0;
    emitterX = emitterY = 0;
    if (isPlayOnAwake) {
        emissionTime = kForever;
        m_IsPlayed = true;
    }
    emissionRate = 10;
    m_bounds = {transform ? transform->position() : engine::Vector3{}, kBoundsExtents};
    m_Mesh->SetBounds(m_bounds);
}

void Particle2D::SetParticle2DConfigVO(std::shared_ptr<Particle2DConfig> config, bool prewarm) {
    m_particleConfigVO = std::move(config);
    if (!m_particleConfigVO)
        return;
    const Particle2DConfig& c = *m_particleConfigVO;
    emissionTime = c.isLooop ? kForever : c.defaultDuration;
    SetCapacity(c.maxParticles);
    if (prewarm && c.isLooop)
        AdvanceTime(std::max(0.0f, Spread(c.lifespan, c.lifespanVariance)));
}

void Particle2D::SetCapacity(int value) {
    m_Capacity = std::clamp(value, 0, MAX_NUM_PARTICLES);
    std::vector<PDParticle> fresh;
    fresh.reserve(static_cast<std::size_t>(m_Capacity));
    for (int i = 0; i < m_Capacity; ++i)
        fresh.push_back(CreateParticle());
    m_Particles = std::move(fresh);
    // The old particles are gone; none of the fresh ones is alive.
    m_NumParticles = 0;
    UpdateMesh();
    if (m_particleConfigVO && m_particleConfigVO->lifespan > 0)
        emissionRate = static_cast<float>(m_Capacity) / m_particleConfigVO->lifespan;
}

PDParticle Particle2D::CreateParticle() {
    return {};
}

engine::Vector2 Particle2D::ImageSize() const {
    if (m_particleConfigVO) {
        if (const auto& sprite = m_particleConfigVO->sprite) {
            const engine::Rect r = sprite->rect();
            return {r.width, r.height};
        }
        if (const auto& texture = m_particleConfigVO->texture)
            return {static_cast<float>(texture->width()), static_cast<float>(texture->height())};
    }
    return {2, 2};
}

void Particle2D::UpdateMesh() {
    const auto slots = static_cast<std::size_t>(m_Capacity);
    m_Vertices = std::vector<engine::Vector3>(slots * 4);
    m_Uvs = std::vector<engine::Vector2>(slots * 4);
    m_Colors = std::vector<engine::Color32>(slots * 4, engine::Color32{255, 255, 255, 255});
    m_Triangles = std::vector<int>(slots * 6);
    UpdateUV();
    for (int i = 0; i < m_Capacity; ++i) {
        const auto v = static_cast<std::size_t>(i) * 4;
        const float z = -kSlotDepthStep * static_cast<float>(i);
        for (std::size_t k = 0; k < 4; ++k)
            m_Vertices[v + k] = {0, 0, z};
        const int first = i * 4;
        int* t = &m_Triangles[static_cast<std::size_t>(i) * 6];
        t[0] = first + 2, t[1] = first + 1, t[2] = first, t[3] = first, t[4] = first + 3, t[5] = first + 2;
    }
    PushBuffersToMesh();
}

void Particle2D::PushBuffersToMesh() {
    if (!m_Mesh)
        return;
    m_Mesh->CopyVertices(m_Vertices);
    m_Mesh->CopyUVs(m_Uvs);
    m_Mesh->SetTriangles(m_Triangles);
    m_Mesh->CopyColors(m_Colors);
}

void Particle2D::UpdateUV() {
    const auto& sprite = m_particleConfigVO ? m_particleConfigVO->sprite : nullptr;
    const auto* texture = sprite ? sprite->texture().get() : nullptr;
    if (texture && texture->width() > 0 && texture->height() > 0) {
        const engine::Rect r = sprite->rect();
        const float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
        const float left = r.x / w, right = (r.x + r.width) / w, bottom = r.y / h, top = (r.y + r.height) / h;
        m_CellUv[0] = {right, top};
        m_CellUv[1] = {right, bottom};
        m_CellUv[2] = {left, bottom};
        m_CellUv[3] = {left, top};
    } else {
        m_CellUv[0] = {0, 1};
        m_CellUv[1] = {0, 0};
        m_CellUv[2] = {1, 0};
        m_CellUv[3] = {1, 1};
    }
    const int slots = static_cast<int>(m_Uvs.size() / 4);
    for (int i = 0; i < slots; ++i)
        WriteCellUvs(i);
    if (m_Mesh)
        m_Mesh->CopyUVs(m_Uvs);
}

void Particle2D::WriteCellUvs(int slot) {
    std::copy(std::begin(m_CellUv), std::end(m_CellUv), m_Uvs.begin() + static_cast<std::ptrdiff_t>(slot) * 4);
}

void Particle2D::ParkSlot(int slot) {
    engine::Vector3* v = &m_Vertices[static_cast<std::size_t>(slot) * 4];
    for (int k = 0; k < 4; ++k)
        v[k].x = v[k].y = 0;
}

void Particle2D::ParkFreeSlots() {
    const int slots = static_cast<int>(m_Particles.size());
    for (int i = m_NumParticles; i < slots; ++i)
        ParkSlot(i);
}

void Particle2D::Play(float duration) {
    m_IsPlayed = true;
    if (emissionRate == 0)
        return;
    if (!std::isnan(duration))
        emissionTime = duration;
    else if (!m_particleConfigVO || m_particleConfigVO->isLooop)
        emissionTime = kForever;
    else
        emissionTime = m_particleConfigVO->defaultDuration;
}

void Particle2D::Stop(bool clearParticles) {
    emissionTime = 0;
    if (clearParticles)
        Clear();
}

void Particle2D::Clear() {
    m_NumParticles = 0;
    ParkFreeSlots();
    if (m_Mesh)
        m_Mesh->CopyVertices(m_Vertices);
}

void Particle2D::Populate(int count) {
    if (!m_particleConfigVO)
        return;
    const int slots = static_cast<int>(m_Particles.size());
    const int spawn = std::min(count, slots - m_NumParticles);
    for (int i = 0; i < spawn; ++i) {
        PDParticle& p = m_Particles[static_cast<std::size_t>(m_NumParticles)];
        InitParticle(p);
        if (p.totalTime <= 0)
            continue;
        AdvanceParticle(p, Random01() * p.totalTime);
        ++m_NumParticles;
    }
}

void Particle2D::Destroy() {
    m_Mesh.reset();
    m_Vertices = {};
    m_Uvs = {};
    m_Colors = {};
    m_Triangles = {};
    m_Particles = {};
    m_NumParticles = 0;
    m_particleConfigVO.reset();
    m_transform = nullptr;
}

bool Particle2D::SimulatesInWorld() const {
    return simulationSpace == SimulationSpace::World && m_transform && m_particleConfigVO &&
           m_particleConfigVO->emitterType == EmitterType::GRAVITY;
}

void Particle2D::InitParticle(PDParticle& p) {
    const Particle2DConfig& c = *m_particleConfigVO;
    const float life = Spread(c.lifespan, c.lifespanVariance);
    p.currentTime = 0;
    p.totalTime = std::max(life, 0.0f);
    if (life <= 0)
        return;

    float ex = emitterX, ey = emitterY;
    if (SimulatesInWorld()) {
        const engine::Vector3 local = m_transform->InverseTransformPoint({emitterX, emitterY, 0});
        ex = -local.x;
        ey = -local.y;
    }
    p.x = Spread(ex, c.emitterXVariance);
    p.y = Spread(ey, c.emitterYVariance);
    p.startX = ex;
    p.startY = ey;

    const float angle = Spread(c.emitAngle, c.emitAngleVariance);
    const float speed = Spread(c.speed, c.speedVariance);
    p.velocityX = speed * std::cos(angle);
    p.velocityY = speed * std::sin(angle);

    p.emitRadius = Spread(c.maxRadius, c.maxRadiusVariance);
    p.emitRadiusDelta = (Spread(c.minRadius, c.minRadiusVariance) - p.emitRadius) / life;
    p.emitRotation = Spread(c.emitAngle, c.emitAngleVariance);
    p.emitRotationDelta = Spread(c.rotatePerSecond, c.rotatePerSecondVariance);
    p.radialAcceleration = Spread(c.radialAcceleration, c.radialAccelerationVariance);
    p.tangentialAcceleration = Spread(c.tangentialAcceleration, c.tangentialAccelerationVariance);

    float startSize = Spread(c.startSize, c.startSizeVariance);
    float endSize = Spread(c.endSize, c.endSizeVariance);
    if (c.texture) {
        startSize = std::max(startSize, 0.1f);
        endSize = std::max(endSize, 0.1f);
        const float width = ImageSize().x;
        p.scale = startSize / width;
        p.scaleDelta = (endSize - startSize) / life / width;
    } else {
        p.scale = 1;
        p.scaleDelta = 0;
    }

    auto spreadColor = [this](engine::Color base, engine::Color variance) {
        auto channel = [this](float v, float var) { return var != 0 ? Spread(v, var) : v; };
        return engine::Color{channel(base.r, variance.r), channel(base.g, variance.g), channel(base.b, variance.b),
                             channel(base.a, variance.a)};
    };
    const engine::Color start = spreadColor(c.startColor, c.startColorVariance);
    const engine::Color end = spreadColor(c.endColor, c.endColorVariance);
    p.colorArgb = start;
    p.colorArgbDelta = {(end.r - start.r) / life, (end.g - start.g) / life, (end.b - start.b) / life,
                        (end.a - start.a) / life};

    p.rotation = Spread(c.startRotation, c.startRotationVariance);
    const float endRotation = Spread(c.endRotation, c.endRotationVariance);
    p.rotationDelta = c.enableEndRotation ? (endRotation - p.rotation) / life : 0;
}

void Particle2D::AdvanceParticle(PDParticle& p, float passedTime) {
    const Particle2DConfig& c = *m_particleConfigVO;
    const float t = std::min(passedTime, p.totalTime - p.currentTime);
    p.currentTime += t;

    if (c.emitterType == EmitterType::RADIAL) {
        p.emitRotation += p.emitRotationDelta * t;
        p.emitRadius += p.emitRadiusDelta * t;
        p.x = emitterX - std::cos(p.emitRotation) * p.emitRadius;
        p.y = emitterY - std::sin(p.emitRotation) * p.emitRadius;
    } else {
        const float dx = p.x - p.startX, dy = p.y - p.startY;
        const float length = std::max(std::sqrt(dx * dx + dy * dy), 0.01f);
        const float nx = dx / length, ny = dy / length;
        const float ax = c.gravityX + nx * p.radialAcceleration - ny * p.tangentialAcceleration;
        const float ay = c.gravityY + ny * p.radialAcceleration + nx * p.tangentialAcceleration;
        p.velocityX += ax * t;
        p.velocityY += ay * t;
        p.x += p.velocityX * t;
        p.y += p.velocityY * t;
    }

    p.colorArgb.r += p.colorArgbDelta.r * t;
    p.colorArgb.g += p.colorArgbDelta.g * t;
    p.colorArgb.b += p.colorArgbDelta.b * t;
    p.colorArgb.a += p.colorArgbDelta.a * t;
    p.scale += p.scaleDelta * t;
    p.rotation += p.rotationDelta * t;
    p.color = p.colorArgb;
}

void Particle2D::Complete() {
    if (OnComplete)
        OnComplete();
}

void Particle2D::Age(float passedTime) {
    int i = 0;
    while (i < m_NumParticles) {
        PDParticle& p = m_Particles[static_cast<std::size_t>(i)];
        if (p.currentTime < p.totalTime) {
            AdvanceParticle(p, passedTime);
            ++i;
            continue;
        }
        const int last = m_NumParticles - 1;
        if (i != last)
            std::swap(p, m_Particles[static_cast<std::size_t>(last)]);
        ParkSlot(last);
        --m_NumParticles;
        if (m_NumParticles == 0 && emissionTime == 0)
            Complete();
    }
}

void Particle2D::Emit(float passedTime) {
    if (emissionTime <= 0)
        return;
    // Without a rate nothing is due; accumulating time against it would stall emission for good.
    if (emissionRate > 0) {
        const int slots = static_cast<int>(m_Particles.size());
        const float interval = 1 / emissionRate;
        m_FrameTime += passedTime;
        while (m_FrameTime > 0) {
            if (m_NumParticles >= slots) {
                // Every slot is taken: the births still due are skipped in one go, not one interval at a
                // time, which would spin for ever on a long step (a prewarm by a huge lifespan).
                m_FrameTime = std::isfinite(m_FrameTime) ? std::fmod(m_FrameTime, interval) - interval : 0;
                break;
            }
            PDParticle& p = m_Particles[static_cast<std::size_t>(m_NumParticles)];
            InitParticle(p);
            if (p.totalTime > 0) {
                AdvanceParticle(p, m_FrameTime);
                ++m_NumParticles;
            }
            m_FrameTime -= interval;
        }
    }
    if (emissionTime != kForever) {
        emissionTime = std::max(0.0f, emissionTime - passedTime);
        if (emissionTime == 0 && m_NumParticles == 0)
            Complete();
    }
}

void Particle2D::Draw() {
    const Particle2DConfig& c = *m_particleConfigVO;
    engine::Vector2 offset;
    if (SimulatesInWorld()) {
        const engine::Vector3 origin = m_transform->InverseTransformPoint({0, 0, 0});
        offset = {origin.x, origin.y};
    }
    const engine::Vector2 image = ImageSize();
    const float halfWidth = image.x / 2, halfHeight = image.y / 2;
    const bool lifeColors = c.enableLifeColor;
    for (int i = 0; i < m_NumParticles; ++i) {
        const PDParticle& p = m_Particles[static_cast<std::size_t>(i)];
        engine::Color tint = Times(p.color, color);
        if (lifeColors && p.totalTime > 0)
            tint = Times(tint, c.lifeColors.Evaluate(p.currentTime / p.totalTime));
        const engine::Color32 c32 = engine::ToColor32(tint);
        const auto at = static_cast<std::size_t>(i) * 4;
        engine::Color32* col = &m_Colors[at];
        col[0] = col[1] = col[2] = col[3] = c32;

        const float xo = halfWidth * p.scale, yo = halfHeight * p.scale;
        const float x = p.x + offset.x, y = p.y + offset.y;
        engine::Vector3* v = &m_Vertices[at];
        if (p.rotation == 0) {
            v[0].x = x - xo, v[0].y = y + yo;
            v[1].x = x - xo, v[1].y = y - yo;
            v[2].x = x + xo, v[2].y = y - yo;
            v[3].x = x + xo, v[3].y = y + yo;
        } else {
            const float cs = std::cos(p.rotation), sn = std::sin(p.rotation);
            v[0].x = x - cs * xo - sn * yo, v[0].y = y - sn * xo + cs * yo;
            v[1].x = x - cs * xo + sn * yo, v[1].y = y - sn * xo - cs * yo;
            v[2].x = x + cs * xo + sn * yo, v[2].y = y + sn * xo - cs * yo;
            v[3].x = x + cs * xo - sn * yo, v[3].y = y + sn * xo + cs * yo;
        }
    }
}

void Particle2D::AdvanceTime(float passedTime) {
    if (!m_particleConfigVO)
        return;
    Age(passedTime);
    Emit(passedTime);
    Draw();
    if (m_NumParticles == 0) {
        m_isOver = true;
        return;
    }
    if (emissionTime == 0)
        ParkFreeSlots();
    if (m_Mesh) {
        m_Mesh->CopyVertices(m_Vertices);
        m_Mesh->CopyColors(m_Colors);
        m_bounds.center = m_transform ? m_transform->position() : engine::Vector3{};
        m_Mesh->SetBounds(m_bounds);
    }
    m_isOver = false;
}

} // namespace resident
