// One simulation step of a full 16383-particle emitter (gravity mode and radial mode), against a minimal
// structure-of-arrays loop written here that does the same arithmetic per particle and writes the same
// vertex positions and 8-bit colours. The emitter's step also copies positions and colours into its mesh;
// BM_MeshCopy measures that copy alone.
//
//   build/ci/bench/bench_particles
//
// Every benchmark reports per_particle: the time of one step divided by the particles alive in it.
#include "engine/media/Mesh.h"
#include "engine/media/Texture2D.h"
#include "runtime/kit/particles/Particle2D.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using resident::EmitterType;
using resident::Particle2D;

// One count sizes the emitter, the arrays and the copied buffers, so the per_particle figures of
// all the benchmarks compare like with like. At four vertices a particle, 16383 particles make
// 65532 vertices.
constexpr int kParticles = Particle2D::MAX_NUM_PARTICLES;
constexpr float kStep = 1.0f / 60;

// Gravity, the two accelerations and the texture size appear again as plain numbers in Arrays and
// StepArrays (half of this 16-pixel texture is halfImage = 8). Change both places together, or the
// two loops no longer do the same work.
std::shared_ptr<resident::Particle2DConfig> Settings(EmitterType type) {
    auto c = std::make_shared<resident::Particle2DConfig>();
    c->emitterType = type;
    c->maxParticles = kParticles;
    c->texture = std::make_shared<engine::Texture2D>(16, 16);
    c->gravityY = -100;
    c->radialAcceleration = 10;
    c->tangentialAcceleration = 5;
    c->startRotationVariance = 1; // turned quads: the rotated corner formula
    c->endRotationVariance = 1;
    c->maxRadiusVariance = 20;
    c->rotatePerSecond = 1;
    c->rotatePerSecondVariance = 0.5f;
    return c;
}

// kIsRate divides the count by the measured time and kInvert turns the result over, giving seconds
// per particle step: 1000 steps of 16383 particles in 0.1 s come out at about 6.1 ns.
void SetCounter(benchmark::State& state, double particleSteps) {
    state.counters["per_particle"] =
        benchmark::Counter(particleSteps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Emitter(benchmark::State& state) {
    const auto type = static_cast<EmitterType>(state.range(0));
    Particle2D emitter;
    emitter.Init(nullptr, true);
    emitter.SetParticle2DConfigVO(Settings(type), false);
    // Filling the emitter comes before the timed loop, so the first measured step already works on
    // a full set.
    emitter.Populate(kParticles);
    double particleSteps = 0;
    for (auto _ : state) {
        emitter.AdvanceTime(kStep);
        // Read after every step, because the number alive may change from one step to the next.
        particleSteps += emitter.numParticles();
    }
    benchmark::DoNotOptimize(emitter.vertices().data());
    SetCounter(state, particleSteps);
}
BENCHMARK(BM_Emitter)->Arg(static_cast<int>(EmitterType::GRAVITY))->Arg(static_cast<int>(EmitterType::RADIAL));

// The same per-particle state as separate arrays, stepped and drawn in one pass. A particle at the end of its
// life starts again from its spawn point (the emitter draws a fresh one instead: a few per step).
struct Arrays {
    explicit Arrays(int count) : n(static_cast<std::size_t>(count)) {
        // Every float array must be in this list. One left out stays empty, and StepArrays would
        // index past its end.
        for (auto* array :
             {&x,       &y,           &startX, &startY,     &vx,    &vy,         &radial,   &tangential,
              &radius,  &radiusDelta, &orbit,  &orbitDelta, &r,     &g,          &b,        &a,
              &dr,      &dg,          &db,     &da,         &scale, &scaleDelta, &rotation, &rotationDelta,
              &current, &total})
            array->assign(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            // k goes from 0 to just under 1, which spreads the directions round a circle and the
            // ages over a lifetime.
            const float k = static_cast<float>(i) / static_cast<float>(count);
            vx[i] = 100 * std::cos(k * 6.28f), vy[i] = 100 * std::sin(k * 6.28f);
            radial[i] = 10, tangential[i] = 5;
            radius[i] = 100 + 20 * k, radiusDelta[i] = -50, orbit[i] = k, orbitDelta[i] = 1;
            r[i] = 1, g[i] = 0.36f, a[i] = 0.62f, da[i] = 0.19f;
            scale[i] = 4, scaleDelta[i] = -1.5f, rotation[i] = k, rotationDelta[i] = 0.1f;
            // Staggered ages spread the restarts: with a life of 2 s and steps of 1/60 s, about
            // 1/120 of the particles, some 137, run out in each step.
            current[i] = 2 * k, total[i] = 2;
        }
        vertices.assign(n * 4, {});
        colors.assign(n * 4, {});
    }
    std::size_t n;
    std::vector<float> x, y, startX, startY, vx, vy, radial, tangential, radius, radiusDelta, orbit, orbitDelta;
    std::vector<float> r, g, b, a, dr, dg, db, da, scale, scaleDelta, rotation, rotationDelta, current, total;
    std::vector<engine::Vector3> vertices;
    std::vector<engine::Color32> colors;
};

template <bool Radial> void StepArrays(Arrays& s, float dt) {
    const float gravityX = 0, gravityY = -100, emitterX = 0, emitterY = 0, halfImage = 8;
    const engine::Color tint{1, 1, 1, 1};
    for (std::size_t i = 0; i < s.n; ++i) {
        if (s.current[i] >= s.total[i])
            s.current[i] = 0, s.x[i] = s.startX[i], s.y[i] = s.startY[i];
        // The last step of a life is cut short so that age never passes total: at age 1.99 of 2, t
        // is 0.01 instead of 0.0167. The restart follows on the next call.
        const float t = std::min(dt, s.total[i] - s.current[i]);
        s.current[i] += t;
        // The mode is fixed at compile time, so the loop carries no mode test per particle.
        if constexpr (Radial) {
            s.orbit[i] += s.orbitDelta[i] * t;
            s.radius[i] += s.radiusDelta[i] * t;
            s.x[i] = emitterX - std::cos(s.orbit[i]) * s.radius[i];
            s.y[i] = emitterY - std::sin(s.orbit[i]) * s.radius[i];
        } else {
            const float dx = s.x[i] - s.startX[i], dy = s.y[i] - s.startY[i];
            // The lower bound avoids dividing by zero at the spawn point, where dx and dy are 0;
            // the direction is then (0, 0) and only gravity acts.
            const float length = std::max(std::sqrt(dx * dx + dy * dy), 0.01f);
            const float nx = dx / length, ny = dy / length;
            // Radial acceleration points away from the spawn point, tangential a quarter turn from
            // it. Straight to the right of it, (nx, ny) = (1, 0) gives (10, -100 + 5) = (10, -95).
            s.vx[i] += (gravityX + nx * s.radial[i] - ny * s.tangential[i]) * t;
            s.vy[i] += (gravityY + ny * s.radial[i] + nx * s.tangential[i]) * t;
            // Position uses the velocity just updated, so the order of these lines affects the
            // path.
            s.x[i] += s.vx[i] * t;
            s.y[i] += s.vy[i] * t;
        }
        s.r[i] += s.dr[i] * t, s.g[i] += s.dg[i] * t, s.b[i] += s.db[i] * t, s.a[i] += s.da[i] * t;
        s.scale[i] += s.scaleDelta[i] * t;
        s.rotation[i] += s.rotationDelta[i] * t;

        const engine::Color32 c =
            engine::ToColor32({s.r[i] * tint.r, s.g[i] * tint.g, s.b[i] * tint.b, s.a[i] * tint.a});
        engine::Color32* col = &s.colors[i * 4];
        col[0] = col[1] = col[2] = col[3] = c;
        const float xo = halfImage * s.scale[i], yo = halfImage * s.scale[i], x = s.x[i], y = s.y[i];
        const float cs = std::cos(s.rotation[i]), sn = std::sin(s.rotation[i]);
        engine::Vector3* v = &s.vertices[i * 4];
        // With rotation 0 the corners run (-xo, +yo), (-xo, -yo), (+xo, -yo), (+xo, +yo) around
        // the centre; at scale 4 both offsets are 32.
        v[0].x = x - cs * xo - sn * yo, v[0].y = y - sn * xo + cs * yo;
        v[1].x = x - cs * xo + sn * yo, v[1].y = y - sn * xo - cs * yo;
        v[2].x = x + cs * xo + sn * yo, v[2].y = y + sn * xo - cs * yo;
        v[3].x = x + cs * xo - sn * yo, v[3].y = y + sn * xo + cs * yo;
    }
}

void BM_ArraysLoop(benchmark::State& state) {
    const bool radial = static_cast<EmitterType>(state.range(0)) == EmitterType::RADIAL;
    Arrays s(kParticles);
    double particleSteps = 0;
    for (auto _ : state) {
        radial ? StepArrays<true>(s, kStep) : StepArrays<false>(s, kStep);
        particleSteps += kParticles;
        // A compiler barrier, so that the writes of one step are not merged into or dropped for
        // those of the next.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(s.vertices.data());
    SetCounter(state, particleSteps);
}
BENCHMARK(BM_ArraysLoop)->Arg(static_cast<int>(EmitterType::GRAVITY))->Arg(static_cast<int>(EmitterType::RADIAL));

void BM_MeshCopy(benchmark::State& state) {
    std::vector<engine::Vector3> vertices(kParticles * 4);
    std::vector<engine::Color32> colors(kParticles * 4);
    engine::Mesh mesh;
    // One copy ahead of the timing keeps any first-time work for the vertices out of the loop.
    mesh.CopyVertices(vertices);
    for (auto _ : state) {
        mesh.CopyVertices(vertices);
        mesh.CopyColors(colors);
        benchmark::ClobberMemory();
    }
    SetCounter(state, static_cast<double>(state.iterations()) * kParticles);
}
BENCHMARK(BM_MeshCopy);

} // namespace

BENCHMARK_MAIN();
