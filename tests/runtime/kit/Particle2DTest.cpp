/*
 * Drives a particle emitter directly, without a component or the frame loop, and compares its
 * buffers and mesh with numbers worked out by hand. The usual order is Init with an owner
 * transform, then SetParticle2DConfigVO, then AdvanceTime in chosen steps; Init's flag starts
 * emission at once, otherwise Play does. A particle holds one slot of four vertices and six
 * indices, live slots stay packed at the front, and freed slots collapse to (0, 0). Step lengths
 * matter, since many expected values depend on which step a birth, move or death falls in.
 */
#include "runtime/kit/particles/Particle2D.h"

#include "ParticleTestConfigs.h"
#include "engine/core/SceneObject.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "runtime/kit/particles/PexConfig.h"
#include "tests/common/EngineFixture.h"

#include <cmath>
#include <vector>

using namespace engine;
using kit_test::StillConfig;
using resident::EmitterType;
using resident::Particle2D;
using resident::SimulationSpace;

namespace {

class Particle2DTest : public testing_support::EngineTest {
protected:
    // A playing emitter with one slot at (10, 20) and a 32 x 16 texture drawn 32 pixels wide (scale 1).
    void OneParticle(float rotation) {
        auto c = StillConfig();
        c->maxParticles = 1;
        c->texture = std::make_shared<Texture2D>(32, 16);
        c->startSize = c->endSize = 32;
        c->startRotation = rotation;
        emitter.Init(&owner->transform(), true);
        emitter.SetParticle2DConfigVO(c, false);
        // Set before the step in which the particle is born, so that it is placed here.
        emitter.emitterX = 10;
        emitter.emitterY = 20;
        // The first birth is due at once rather than after an interval, so a millisecond is enough
        // and leaves the particle almost unaged.
        emitter.AdvanceTime(0.001f);
        ASSERT_EQ(emitter.numParticles(), 1);
    }
    // Steps of 1/60 s for that many seconds.
    void Run(Particle2D& e, float seconds) {
        // The product is cut to a whole number of steps: 2 seconds give 120, and a remainder
        // shorter than a step is dropped.
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i)
            e.AdvanceTime(1.0f / 60);
    }

    SceneObject* owner = SceneObject::Create("Effect");
    Particle2D emitter;
};

TEST_F(Particle2DTest, CapacityIsClampedAndSizesEveryBuffer) {
    emitter.Init(&owner->transform(), false);
    // Asked and expected slots: above the maximum, below zero, and in range. The last round leaves
    // 7 slots, which the checks after the loop need to reach slot 2.
    for (auto [asked, slots] : {std::pair{20000, 16383}, {-1, 0}, {7, 7}}) {
        SCOPED_TRACE(asked);
        emitter.SetCapacity(asked);
        const auto n = static_cast<std::size_t>(slots);
        EXPECT_EQ(emitter.capacity(), slots);
        EXPECT_EQ(emitter.vertices().size(), 4 * n);
        EXPECT_EQ(emitter.uvs().size(), 4 * n);
        EXPECT_EQ(emitter.colors().size(), 4 * n);
        EXPECT_EQ(emitter.triangles().size(), 6 * n);
        EXPECT_EQ(emitter.mesh()->vertices().size(), 4 * n);
        EXPECT_EQ(emitter.mesh()->triangles().size(), 6 * n);
    }
    // Slot 2: indices 10, 9, 8, 8, 11, 10, at a depth a little behind slot 1.
    const auto t = emitter.triangles();
    // Slot 2 starts at index 6 * 2 = 12 and uses vertices 4 * 2 = 8 to 11; its two triangles share
    // the edge from 8 to 10.
    EXPECT_EQ((std::vector<int>(t.begin() + 12, t.begin() + 18)), (std::vector<int>{10, 9, 8, 8, 11, 10}));
    EXPECT_FLOAT_EQ(emitter.vertices()[8].z, -0.00008f);
    // Vertex 5 belongs to slot 1: colours start as opaque white although no particle has been
    // born.
    EXPECT_EQ(emitter.colors()[5], (Color32{255, 255, 255, 255}));
}

TEST_F(Particle2DTest, RotatedParticleCornersMatchTheHandComputedOnes) {
    struct Case {
        float rotation;
        // Unturned, the corners run left-high, left-low, right-low, right-high. At 30 degrees the
        // first, offset (-16, 8), becomes (-13.856406 - 4, -8 + 6.928203), which added to (10, 20)
        // gives (-7.856406, 18.928203).
        Vector2 corners[4];
    };
    // x, y = (10, 20); half extents 16 and 8. For 30 degrees: c = 0.8660254, s = 0.5, so
    // c * 16 = 13.856406, s * 8 = 4, s * 16 = 8, c * 8 = 6.928203.
    const Case cases[] = {
        {0, {{-6, 28}, {-6, 12}, {26, 12}, {26, 28}}},
        {0.5235988f,
         {{-7.856406f, 18.928203f}, {0.143594f, 5.071797f}, {27.856406f, 21.071797f}, {19.856406f, 34.928203f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        OneParticle(c.rotation);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(emitter.vertices()[k].x, c.corners[k].x, 1e-4) << k;
            EXPECT_NEAR(emitter.vertices()[k].y, c.corners[k].y, 1e-4) << k;
            EXPECT_EQ(emitter.mesh()->vertices()[k].x, emitter.vertices()[k].x);
            EXPECT_EQ(emitter.mesh()->vertices()[k].y, emitter.vertices()[k].y);
        }
        EXPECT_EQ(emitter.vertices()[0].z, 0);
    }
}

TEST_F(Particle2DTest, ColoursAreTintedAndWrittenAsBytes) {
    OneParticle(0);
    emitter.color = {0.5f, 1, 0, 1};
    emitter.config()->enableLifeColor = true;
    // Both keys hold the same colour, so the particle's age does not matter. Red is 1 * 0.5 * 255
    // = 127.5, rounded up to 128; alpha is 0.2 * 1 * 255 = 51.
    emitter.config()->lifeColors.keys = {{0, {1, 1, 1, 0.2f}}, {1, {1, 1, 1, 0.2f}}};
    // Assigning the tint and the keys writes no vertex colours; it takes another step for them to
    // reach the buffer and the mesh.
    emitter.AdvanceTime(0.001f);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(emitter.colors()[k], (Color32{128, 255, 0, 51}));
    EXPECT_EQ(emitter.mesh()->colors()[0], (Color32{128, 255, 0, 51}));
}

TEST_F(Particle2DTest, TextureCoordinatesComeFromTheSpriteRectangle) {
    OneParticle(0);
    const std::vector<Vector2> whole{{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    EXPECT_EQ(std::vector<Vector2>(emitter.uvs().begin(), emitter.uvs().end()), whole);
    emitter.config()->sprite = Sprite::Create(std::make_shared<Texture2D>(64, 32), {16, 0, 16, 16}, {0.5f, 0.5f});
    // The sprite is assigned straight on the configuration, which writes no coordinates. This call
    // does, to the mesh as well.
    emitter.UpdateUV();
    // The rectangle spans u from 16 / 64 = 0.25 to 32 / 64 = 0.5 and v from 0 to 16 / 32 = 0.5.
    // The first two corners take the larger u, the reverse of the whole-texture order.
    const std::vector<Vector2> rect{{0.5f, 0.5f}, {0.5f, 0}, {0.25f, 0}, {0.25f, 0.5f}};
    EXPECT_EQ(std::vector<Vector2>(emitter.uvs().begin(), emitter.uvs().end()), rect);
    EXPECT_EQ(emitter.mesh()->uv(), rect);
}

TEST_F(Particle2DTest, LifespanZeroDropsEveryParticleAndLeavesTheRate) {
    auto c = StillConfig();
    c->lifespan = 0;
    emitter.Init(&owner->transform(), true);
    emitter.SetParticle2DConfigVO(c, false);
    // The rate is otherwise slots over lifespan, 50 / 0.5 = 100 in the test of Play below. A
    // lifespan of 0 gives no such quotient, so the rate stays at 10.
    EXPECT_FLOAT_EQ(emitter.emissionRate, 10);
    Run(emitter, 2);
    EXPECT_EQ(emitter.numParticles(), 0);
    // isOver and isEmitting hold together here: with nothing alive the effect counts as over even
    // while emission runs.
    EXPECT_TRUE(emitter.isOver());
    EXPECT_TRUE(emitter.isEmitting());
}

TEST_F(Particle2DTest, AHugeStepFillsTheFreeSlotsAndSkipsTheRestOfTheBirthsDue) {
    // Found with the description readers' fuzz targets: a lifespan variance of 1e30 makes the prewarm step up to
    // 1e30 s long, and counting its births off one interval at a time never ended.
    auto read = resident::PexConfig::ParsePexConfig(R"(<particleEmitterConfig>
        <maxParticles value="50"/><particleLifeSpan value="1.5"/><particleLifespanVariance value="1e30"/>
        <duration value="-1"/></particleEmitterConfig>)");
    ASSERT_TRUE(read) << read.error();
    auto c = std::make_shared<resident::Particle2DConfig>(read.config());
    emitter.Init(&owner->transform(), true);
    for (int draw = 0; draw < 20; ++draw) { // the prewarm's length is drawn at random, huge about half the time
        emitter.SetParticle2DConfigVO(c, true);
        EXPECT_LE(emitter.numParticles(), 50);
    }
    emitter.SetParticle2DConfigVO(c, false);
    // 50 slots over 1.5 s make about 33 births a second, so some 3e31 are due in this one step,
    // and only 50 can find a slot.
    emitter.AdvanceTime(1e30f);
    EXPECT_EQ(emitter.numParticles(), 50);
    Run(emitter, 2); // and the emitter goes on emitting
    EXPECT_GT(emitter.numParticles(), 0);
    EXPECT_LE(emitter.numParticles(), 50);
}

TEST_F(Particle2DTest, PlayForTwoSecondsEndsALoopingEffect) {
    auto c = StillConfig();
    c->lifespan = 0.5f;
    c->maxParticles = 50; // 100 a second
    int completions = 0;
    emitter.OnComplete = [&] { ++completions; };
    emitter.Init(&owner->transform(), false);
    emitter.SetParticle2DConfigVO(c, false);
    EXPECT_FLOAT_EQ(emitter.emissionRate, 100);
    emitter.Play(2);
    EXPECT_FLOAT_EQ(emitter.emissionTime, 2);
    Run(emitter, 1.9f);
    EXPECT_TRUE(emitter.isEmitting());
    // At 100 births a second and half a second of life, about 50 are alive once births and deaths
    // balance.
    EXPECT_GT(emitter.numParticles(), 40);
    // Brings the total to 2.1 s, past the two seconds asked for, so emission stops while the last
    // particles born are still within their half second.
    Run(emitter, 0.2f);
    EXPECT_FALSE(emitter.isEmitting());
    EXPECT_EQ(completions, 0); // particles still live
    // Longer than the 0.5 s lifespan, so the last particles go and completion is reported, once.
    Run(emitter, 0.6f);
    EXPECT_EQ(emitter.numParticles(), 0);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(emitter.isOver());
    // Every slot parked at (0, 0) once emission ended.
    for (auto v : emitter.vertices())
        ASSERT_TRUE(v.x == 0 && v.y == 0);

    emitter.Play();
    EXPECT_EQ(emitter.emissionTime, Particle2D::kForever); // the configuration loops
    // The emitter holds this same configuration object, so edits to it count from the next Play
    // without setting it again.
    c->isLooop = false;
    c->defaultDuration = 3;
    emitter.Play();
    EXPECT_FLOAT_EQ(emitter.emissionTime, 3);
}

TEST_F(Particle2DTest, DescriptionWithDurationZeroLoopsForEver) {
    auto read = resident::PexConfig::ParsePexConfig(
        "<particleEmitterConfig><duration value='0'/><maxParticles value='20'/></particleEmitterConfig>");
    ASSERT_TRUE(read) << read.error();
    emitter.Init(&owner->transform(), false);
    emitter.SetParticle2DConfigVO(std::make_shared<resident::Particle2DConfig>(read.config()), false);
    // Play has to follow the loop flag here and not the length of 0, which would leave no time to
    // emit.
    emitter.Play();
    Run(emitter, 60);
    EXPECT_EQ(emitter.emissionTime, Particle2D::kForever);
    EXPECT_TRUE(emitter.isEmitting());
    EXPECT_GT(emitter.numParticles(), 0);
}

TEST_F(Particle2DTest, ADeadParticleSwapsWithTheLastLiveOneAndItsSlotIsParked) {
    auto c = StillConfig();
    c->maxParticles = 2;
    c->lifespan = 1; // two a second
    emitter.Init(&owner->transform(), true);
    emitter.SetParticle2DConfigVO(c, false);
    emitter.emitterX = 10;
    emitter.emitterY = 20;
    emitter.AdvanceTime(0.001f); // the first, in slot 0
    // Births fall due at 0 and 0.5 s, so this step, which ends at 0.501, leaves the second
    // particle aged 0.001.
    emitter.AdvanceTime(0.5f);   // the second, in slot 1
    ASSERT_EQ(emitter.numParticles(), 2);
    // Ends emission but keeps the live particles. With emission running, a new particle could take
    // the slot about to be freed.
    emitter.Stop(false);
    // The age would be 1.101 against a life of 1, yet a particle is dropped only in the step after
    // the one that reaches its end. Hence two steps here, and again for the survivor below.
    emitter.AdvanceTime(0.6f); // the first reaches the end of its life
    emitter.AdvanceTime(0.1f); // and is dropped: the second takes its slot
    ASSERT_EQ(emitter.numParticles(), 1);
    // 0.001 + 0.6 + 0.1 = 0.701 is the age of the second particle, which shows that it now sits in
    // slot 0.
    EXPECT_NEAR(emitter.particles()[0].currentTime, 0.701f, 1e-4);
    EXPECT_EQ(emitter.vertices()[0].x, 9); // the survivor's 2 x 2 quad around (10, 20)
    // Vertices 4 to 7 are slot 1, free again: four equal corners make a quad without area.
    for (int k = 4; k < 8; ++k)
        EXPECT_TRUE(emitter.vertices()[k].x == 0 && emitter.vertices()[k].y == 0) << k;
    EXPECT_EQ(emitter.mesh()->vertices()[4].x, 0);

    int completions = 0;
    emitter.OnComplete = [&] { ++completions; };
    emitter.AdvanceTime(1);
    emitter.AdvanceTime(1);
    EXPECT_EQ(emitter.numParticles(), 0);
    EXPECT_EQ(completions, 1);
}

TEST_F(Particle2DTest, PopulateFillsTheFreeSlotsAtOnce) {
    auto c = StillConfig();
    c->maxParticles = 3;
    emitter.Init(&owner->transform(), false);
    emitter.SetParticle2DConfigVO(c, false);
    // Works with emission not started and no step taken, and stops at the capacity of 3.
    emitter.Populate(5);
    EXPECT_EQ(emitter.numParticles(), 3);
    for (const auto& p : emitter.particles())
        EXPECT_LE(p.currentTime, p.totalTime);
}

TEST_F(Particle2DTest, GravityAndRadialModesMoveAsComputedByHand) {
    auto c = StillConfig();
    c->maxParticles = 1;
    c->speed = 100; // along x
    c->gravityY = -50;
    emitter.Init(&owner->transform(), true);
    emitter.SetParticle2DConfigVO(c, false);
    // Velocity is updated before position, so the result depends on the step length: y is -37.5
    // after two half-second steps, where the exact path would give -25.
    emitter.AdvanceTime(0.5f); // born and moved half a second: v = (100, -25), p = v * 0.5
    EXPECT_NEAR(emitter.particles()[0].x, 50, 1e-4);
    EXPECT_NEAR(emitter.particles()[0].y, -12.5, 1e-4);
    emitter.AdvanceTime(0.5f); // v = (100, -50), p += v * 0.5
    EXPECT_NEAR(emitter.particles()[0].x, 100, 1e-4);
    EXPECT_NEAR(emitter.particles()[0].y, -37.5, 1e-4);

    Particle2D radial;
    auto r = StillConfig();
    r->emitterType = EmitterType::RADIAL;
    r->maxParticles = 1;
    r->lifespan = 2;
    r->maxRadius = 100; // shrinking to 0 over the life: 50 a second
    r->rotatePerSecond = 3.14159265f / 2;
    radial.Init(&owner->transform(), true);
    radial.SetParticle2DConfigVO(r, false);
    radial.AdvanceTime(0.5f); // a quarter turn a second: 45 degrees at radius 75
    // The radius is 100 - 50 * 0.5 = 75, and the particle sits at minus that radius along (cos,
    // sin), so both coordinates are about -53.03.
    EXPECT_NEAR(radial.particles()[0].x, -75 * std::sqrt(0.5f), 1e-3);
    EXPECT_NEAR(radial.particles()[0].y, -75 * std::sqrt(0.5f), 1e-3);
}

TEST_F(Particle2DTest, WorldSpaceParticlesStayBehindWhenTheOwnerMoves) {
    for (auto space : {SimulationSpace::World, SimulationSpace::Local}) {
        SCOPED_TRACE(static_cast<int>(space));
        // Put back in each round, because the round before leaves the owner at 150.
        owner->transform().SetPosition({100, 0, 0});
        Particle2D e;
        e.simulationSpace = space;
        auto c = StillConfig();
        c->maxParticles = 1;
        e.Init(&owner->transform(), true);
        e.SetParticle2DConfigVO(c, false);
        e.AdvanceTime(0.01f);
        // Moved after the birth at x = 100: a world-space particle stays there, which is 100 - 150
        // = -50 seen from the owner.
        owner->transform().SetPosition({150, 0, 0});
        e.AdvanceTime(0.01f);
        // The 2 x 2 quad's centre, in the owner's space: 50 behind it in the world, with it otherwise.
        const float centre = (e.vertices()[0].x + e.vertices()[2].x) / 2;
        EXPECT_NEAR(centre, space == SimulationSpace::World ? -50 : 0, 1e-3);
        EXPECT_EQ(e.bounds().center, (Vector3{150, 0, 0}));
        // The box moves with the owner and is not fitted to the particles, which cover only 2 x 2
        // units here.
        EXPECT_EQ(e.bounds().extents, (Vector3{5000, 5000, 0.05f}));
    }
}

TEST_F(Particle2DTest, ClearParksEveryParticleAndDestroyLetsGo) {
    OneParticle(0);
    emitter.Clear();
    EXPECT_EQ(emitter.numParticles(), 0);
    // Clear updates the mesh itself, without waiting for a step: this x was 10 - 16 = -6.
    EXPECT_EQ(emitter.mesh()->vertices()[0].x, 0);
    emitter.Destroy();
    EXPECT_FALSE(emitter.mesh());
    EXPECT_FALSE(emitter.config());
    EXPECT_TRUE(emitter.vertices().empty());
    emitter.AdvanceTime(1); // nothing left to step
}

} // namespace
