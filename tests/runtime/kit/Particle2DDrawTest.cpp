/*
 * Checks what a UI particle effect adds to the draw list and to the screen. The fixture builds a
 * canvas that fills the render target and, under it, an inactive object whose effect already has
 * its configuration and a white-textured material. A test then activates the object, lets frames
 * run, renders offscreen and compares the triangle count with the emitter's live particles; one
 * test also reads back pixels.
 */
#include "runtime/kit/particles/Particle2DUGUI.h"

#include "ParticleTestConfigs.h"
#include "engine/core/SceneObject.h"
#include "engine/media/Material.h"
#include "engine/media/Texture2D.h"
#include "engine/render/OffscreenFrame.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiElement.h"
#include "tests/common/EngineFixture.h"

using namespace engine;
using resident::Particle2DUGUI;

namespace {

class Particle2DDrawTest : public testing_support::EngineTest {
protected:
    Particle2DDrawTest() {
        // 64 is the texel count of the 8 x 8 texture below. Members are initialised before this
        // body runs, so the texture already exists here.
        texture->SetPixels32(std::vector<Color32>(64, Color32{255, 255, 255, 255}));
        material->SetMainTexture(texture);
        auto* canvas = SceneObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
        auto& rt = RequireRectTransform(*canvas);
        rt.SetAnchorMin({0, 0});
        rt.SetAnchorMax({1, 1});
        rt.SetSizeDelta({0, 0});
        rt.SetAnchoredPosition({0, 0});
        auto* o = SceneObject::Create("Effect", canvas);
        // Inactive during setup, so that a test can still change playOnAwake before the effect
        // wakes.
        o->SetActive(false);
        fx = o->AddComponent<Particle2DUGUI>();
        fx->configValues = kit_test::StillConfig();
        fx->configValues->maxParticles = 50;
        fx->SetMaterial(material);
    }

    std::shared_ptr<Texture2D> texture = std::make_shared<Texture2D>(8, 8);
    std::shared_ptr<Material> material = std::make_shared<Material>();
    Particle2DUGUI* fx = nullptr;
    OffscreenFrame frame{320, 180};
};

TEST_F(Particle2DDrawTest, UiParticlesDrawOneQuadPerLiveParticleAtTheEffect) {
    fx->gameObject().SetActive(true);
    eng().RunFrames(120); // five a second
    const int live = fx->Emitter()->numParticles();
    ASSERT_GT(live, 3);
    ASSERT_LT(live, 50) << "some slots are still free, parked where they draw nothing";
    frame.Render({0, 0, 0, 255});
    // Each live quad is two triangles, so 10 live particles give 20, and the free slots must add
    // none.
    EXPECT_EQ(frame.drawList().triangleCount(), static_cast<std::size_t>(2 * live));
    // (160, 90) is the middle of the 320 x 180 frame; white on a black clear tells drawn from
    // undrawn.
    EXPECT_EQ(frame.Pixel(160, 90), (Color32{255, 255, 255, 255})) << "the effect sits at the screen's centre";
    EXPECT_EQ(frame.Pixel(10, 10), (Color32{0, 0, 0, 255}));
}

TEST_F(Particle2DDrawTest, AnEffectNotPlayedYetDrawsNothing) {
    fx->playOnAwake = false;
    fx->gameObject().SetActive(true);
    eng().RunFrames(5);
    frame.Render({0, 0, 0, 255});
    EXPECT_EQ(frame.drawList().triangleCount(), 0u);
    fx->Play();
    eng().RunFrames(5);
    frame.Render({0, 0, 0, 255});
    EXPECT_GT(frame.drawList().triangleCount(), 0u);
}

// A frame drawn before the frame loop has stepped the effect (here: enabled again and played since the last
// frame) shows it all the same: the UI's rebuild steps the played emitter, once however often it is drawn.
TEST_F(Particle2DDrawTest, TheRebuildStepsAPlayedEffectTheFrameLoopHasNot) {
    fx->playOnAwake = false;
    fx->gameObject().SetActive(true);
    eng().RunFrames(5);
    // Disabled for the next frame so that the loop does not step it. Enabling and playing
    // afterwards leaves Render as the first chance for the emitter to be stepped.
    fx->SetEnabled(false);
    eng().RunFrames(1);
    fx->SetEnabled(true);
    fx->Play();
    frame.Render({0, 0, 0, 255});
    const int live = fx->Emitter()->numParticles();
    ASSERT_GT(live, 0);
    EXPECT_EQ(frame.drawList().triangleCount(), static_cast<std::size_t>(2 * live));
    const float age = fx->Emitter()->particles()[0].currentTime;
    frame.Render({0, 0, 0, 255});
    EXPECT_EQ(fx->Emitter()->particles()[0].currentTime, age) << "a second drawing in the frame steps nothing";
    EXPECT_EQ(fx->Emitter()->numParticles(), live);
    EXPECT_EQ(frame.drawList().triangleCount(), static_cast<std::size_t>(2 * live));
}

} // namespace
