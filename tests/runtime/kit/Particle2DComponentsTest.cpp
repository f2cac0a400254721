/*
 * Tests the two components that play a 2D particle effect, one drawing through a MeshRenderer and
 * one through a CanvasRenderer under a canvas. Effect() builds the component on an inactive object
 * and fills in its settings; a test then changes what it needs and activates the object, which
 * sets up the emitter if there is a material. From there the tests step frames and check what
 * reaches the renderer.
 */
#include "runtime/kit/particles/Particle2DSystem.h"
#include "runtime/kit/particles/Particle2DUGUI.h"

#include "ParticleTestConfigs.h"
#include "engine/core/SceneObject.h"
#include "engine/media/Material.h"
#include "engine/media/Mesh.h"
#include "engine/media/Texture2D.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasRenderer.h"
#include "engine/ui/MeshRenderer.h"
#include "tests/common/EngineFixture.h"

using namespace engine;
using resident::Particle2DSystem;
using resident::Particle2DUGUI;

namespace {

class Particle2DComponentsTest : public testing_support::EngineTest {
protected:
    // Effect() sets no texture in configValues; the image reaches it through this material.
    Particle2DComponentsTest() { material->SetMainTexture(texture); }

    // Added inactive, so the settings are in place before the component wakes.
    template <class T> T* Effect(SceneObject* parent = nullptr) {
        auto* o = SceneObject::Create("Effect", parent);
        o->SetActive(false);
        auto* fx = o->AddComponent<T>();
        fx->configValues = kit_test::StillConfig();
        // Twenty particles in a 0.5 s life make 40 a second, the rate the prewarm test counts on.
        fx->configValues->lifespan = 0.5f;
        fx->configValues->maxParticles = 20;
        fx->SetMaterial(material);
        return fx;
    }

    std::shared_ptr<Texture2D> texture = std::make_shared<Texture2D>(8, 8);
    std::shared_ptr<Material> material = std::make_shared<Material>();
};

TEST_F(Particle2DComponentsTest, SystemDrawsTheEmitterMeshWithTheMaterialAndImage) {
    auto* fx = Effect<Particle2DSystem>();
    fx->SetSortingLayerName("Effects");
    fx->SetSortingOrder(7);
    fx->gameObject().SetActive(true);
    eng().RunFrames(10);

    ASSERT_TRUE(fx->Emitter());
    EXPECT_TRUE(fx->Emitter()->isPlaying());
    EXPECT_GT(fx->Emitter()->numParticles(), 0);
    EXPECT_EQ(fx->configValues->texture, texture); // taken from the material
    MeshRenderer& renderer = fx->meshRenderer();
    EXPECT_EQ(fx->meshFilter().mesh, fx->Emitter()->mesh());
    EXPECT_EQ(renderer.sharedMaterial, material);
    EXPECT_EQ(renderer.GetPropertyBlock().GetTexture(kMainTexture), texture);
    EXPECT_EQ(renderer.sortingLayerName(), "Effects");
    EXPECT_EQ(renderer.sortingOrder(), 7);
    EXPECT_TRUE(renderer.enabled());

    fx->SetEnabled(false);
    EXPECT_FALSE(renderer.enabled());
    fx->SetEnabled(true);
    fx->Stop(true);
    EXPECT_EQ(fx->Emitter()->numParticles(), 0);
    eng().RunFrames(2);
    EXPECT_FALSE(renderer.enabled()); // nothing alive at the last step
}

TEST_F(Particle2DComponentsTest, WithoutMaterialOrImageThereIsNoEmitter) {
    auto* fx = Effect<Particle2DSystem>();
    // The image comes from the material too, so clearing it takes away both.
    fx->SetMaterial(nullptr);
    fx->gameObject().SetActive(true);
    eng().RunFrames(3);
    EXPECT_FALSE(fx->Emitter());
    // The renderer's material serves when the component has none.
    fx->meshRenderer().sharedMaterial = material;
    // Activation has already passed without a material, so the set-up has to be run again by hand.
    fx->Init();
    ASSERT_TRUE(fx->Emitter());
    EXPECT_EQ(fx->material(), material);
}

TEST_F(Particle2DComponentsTest, DelayedPlayAndAutoRemove) {
    auto* fx = Effect<Particle2DSystem>();
    fx->delayPlay = 0.5f;
    fx->autoRemove = true;
    // autoRemove waits for the effect to run out, so looping is turned off.
    fx->configValues->isLooop = false;
    fx->configValues->defaultDuration = 0.2f;
    fx->configValues->lifespan = 0.1f;
    // The Ref tests false once the object is destroyed, which a plain pointer would not.
    Ref<SceneObject> object = &fx->gameObject();
    object->SetActive(true);
    // These 20 frames must end within the 0.5 s delay, and at most 30 more must carry the clock
    // past it.
    eng().RunFrames(20);
    ASSERT_TRUE(fx->Emitter());
    EXPECT_FALSE(fx->Emitter()->isPlaying());
    EXPECT_TRUE(eng().RunUntil([&] { return fx->Emitter()->isPlaying(); }, 30));
    // Emits for 0.2 s, the last particle lives 0.1 s more, then the object goes.
    EXPECT_TRUE(eng().RunUntil([&] { return !object; }, 40));
}

TEST_F(Particle2DComponentsTest, PrewarmStartsALoopingEffectOneLifeIn) {
    auto* fx = Effect<Particle2DSystem>();
    fx->prewarm = true;
    fx->gameObject().SetActive(true);
    eng().RunFrame();
    // A whole life of 0.5 s at 40 a second has already been emitted.
    EXPECT_GE(fx->Emitter()->numParticles(), 19);
}

TEST_F(Particle2DComponentsTest, UiEffectHandsItsMeshToTheCanvasRenderer) {
    auto* canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    auto* fx = Effect<Particle2DUGUI>(canvas);
    fx->SetColor({1, 0, 0, 1});
    fx->gameObject().SetActive(true);
    eng().RunFrames(5);
    CanvasRenderer& cr = fx->canvasRenderer();
    ASSERT_TRUE(fx->Emitter());
    EXPECT_EQ(cr.mesh(), fx->Emitter()->mesh());
    EXPECT_EQ(cr.material(), material);
    EXPECT_EQ(cr.texture(), texture);
    EXPECT_EQ(fx->Emitter()->colors()[0], (Color32{255, 0, 0, 255})); // tinted by the graphic's colour

    fx->Stop(true);
    // Stopping swaps in a separate empty mesh at once, with no frame in between, so the renderer
    // still has a mesh but nothing to draw.
    ASSERT_TRUE(cr.mesh());
    EXPECT_NE(cr.mesh(), fx->Emitter()->mesh());
    EXPECT_TRUE(cr.mesh()->vertices().empty());

    fx->ResetParticle(); // set up again, playing on awake
    eng().RunFrames(2);
    EXPECT_EQ(cr.mesh(), fx->Emitter()->mesh());
}

} // namespace
