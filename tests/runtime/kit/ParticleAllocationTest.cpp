// Counts every allocation of this program, to show that a running particle effect allocates nothing per
// frame. The replaced operator new is this test program's alone.
#include "runtime/kit/particles/Particle2D.h"
#include "runtime/kit/particles/Particle2DSystem.h"

#include "ParticleTestConfigs.h"
#include "engine/core/SceneObject.h"
#include "engine/media/Material.h"
#include "engine/media/Texture2D.h"
#include "tests/common/CountingAllocator.h"
#include "tests/common/EngineFixture.h"

#include <cstdlib>

using namespace engine;

namespace {

// The tests compare the program-wide allocation count before and after a stretch of work, so
// nothing unrelated may run between the two readings.
class ParticleAllocationTest : public testing_support::EngineTest {};

TEST_F(ParticleAllocationTest, OnlySettingTheCapacityAllocates) {
    auto* owner = SceneObject::Create("Effect");
    for (auto type : {resident::EmitterType::GRAVITY, resident::EmitterType::RADIAL}) {
        SCOPED_TRACE(static_cast<int>(type));
        resident::Particle2D emitter;
        auto c = kit_test::StillConfig();
        c->emitterType = type;
        // With 16383 slots and a lifespan of 1 s, about 16383 / 60 = 273 particles are born a
        // frame, while the lifespan variance below keeps them from dying strictly in order of
        // birth.
        c->maxParticles = resident::Particle2D::MAX_NUM_PARTICLES;
        c->lifespan = 1;
        c->lifespanVariance = 0.5f;
        c->speed = 50;
        c->speedVariance = 20;
        c->gravityY = -10;
        c->startRotationVariance = 1;
        c->enableEndRotation = true;
        c->enableLifeColor = true;
        c->lifeColors.keys = {{0, {1, 1, 1, 1}}, {1, {1, 1, 1, 0}}};
        c->texture = std::make_shared<Texture2D>(4, 4);
        const long unset = testing_support::Allocations();
        emitter.Init(&owner->transform(), true);
        emitter.SetParticle2DConfigVO(c, false);
        EXPECT_GT(testing_support::Allocations() - unset, 0); // the capacity's buffers: the count sees them

        const long before = testing_support::Allocations();
        for (int frame = 0; frame < 300; ++frame) // five seconds: births, deaths and swaps all along
            emitter.AdvanceTime(1.0f / 60);
        emitter.Stop(false);
        // 120 frames are 2 s, beyond the longest life of 1 + 0.5 s, so the emitter runs empty
        // within the counted stretch.
        for (int frame = 0; frame < 120; ++frame) // emission over: free slots parked, then nothing alive
            emitter.AdvanceTime(1.0f / 60);
        const long during = testing_support::Allocations() - before;
        EXPECT_EQ(during, 0);
        EXPECT_TRUE(emitter.isOver());
    }
}

TEST_F(ParticleAllocationTest, AComponentStepAllocatesNothing) {
    auto* object = SceneObject::Create("Effect");
    // Inactive during setup, so that the effect finds its configuration and material when it is
    // activated.
    object->SetActive(false);
    auto* fx = object->AddComponent<resident::Particle2DSystem>();
    fx->configValues = kit_test::StillConfig();
    fx->configValues->maxParticles = 2000;
    fx->configValues->lifespan = 0.5f;
    auto material = std::make_shared<Material>();
    material->SetMainTexture(std::make_shared<Texture2D>(4, 4));
    fx->SetMaterial(material);
    object->SetActive(true);
    // Gives the activated effect time to set itself up before the baseline is read, so that
    // one-off allocations are not counted.
    eng().RunFrames(2);

    const long before = testing_support::Allocations();
    // Steps the component directly instead of running frames, which keeps allocations by the rest
    // of the engine out of the count.
    for (int frame = 0; frame < 120; ++frame)
        fx->UpdateParticles();
    EXPECT_EQ(testing_support::Allocations() - before, 0);
    // Without live particles the count of zero would prove nothing.
    EXPECT_GT(fx->Emitter()->numParticles(), 0);
}

} // namespace
