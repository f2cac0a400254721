/*
 * Drives two launch screens frame by frame: the privacy popup and the animated loading character.
 * The popup tests let the opening finish where it matters, call a button handler directly, run
 * frames until the closing is over, and then read the stored preferences, the host's record and
 * the close count. The character tests set up a canvas and a skeleton with half-second clips, then
 * follow the intro into the idle loop and the outro into its callback. Time passes through
 * RunFrames alone, and 35 frames outlast a half-second step.
 */
#include "runtime/launch/PolicyGate.h"
#include "runtime/launch/LoadingAnim.h"

#include "engine/anim/SkeletonAnimation.h"
#include "engine/core/SceneObject.h"
#include "engine/host/DesktopHost.h"
#include "engine/io/Prefs.h"
#include "engine/ui/RectTransform.h"
#include "tests/common/EngineFixture.h"

using namespace resident;
using testing_support::EngineTest;

namespace {

class PolicyGateTest : public EngineTest {
protected:
    std::shared_ptr<engine::DesktopHost> host = engine::DesktopHost::Install();
    engine::SceneObject* popup = engine::SceneObject::Create("PolicyGate");
    engine::SceneObject* panel = engine::SceneObject::Create("Panel", popup);
    engine::SceneObject* blocker = engine::SceneObject::Create("Block", popup);
    PolicyGate* gate = nullptr;
    // A count rather than a flag, so a test also sees that onClose ran just once.
    int closed = 0;

    PolicyGateTest() {
        auto* rect = panel->AddComponent<engine::RectTransform>();
        // Starts at zero scale, so that a scale of 1 after the opening proves that the animation
        // ran.
        rect->SetLocalScale({0, 0, 0});
        PolicyGate::privacyUrl = "https://example.org/privacy";
        // The members set below are filled in after AddComponent but before a test runs its first
        // frame.
        gate = popup->AddComponent<PolicyGate>();
        gate->container = rect;
        gate->block = blocker;
        gate->onClose = [this] { ++closed; };
        // Starts at 1, so that the reset to 0 at the end of the closing can be seen.
        engine::Prefs::SetInt(PolicyGate::kIsPopPP, 1);
    }
};

TEST_F(PolicyGateTest, OpensThenAcceptingRecordsConsentAndCloses) {
    eng().RunFrames(35); // the 0.5 s opening
    EXPECT_FLOAT_EQ(panel->transform().localScale().x, 1);
    EXPECT_FALSE(blocker->activeSelf());
    EXPECT_TRUE(popup->persistent());

    gate->ClickedYesBtn();
    // The blocker is off while the panel stands open and comes back as soon as the closing begins.
    EXPECT_TRUE(blocker->activeSelf());
    EXPECT_EQ(engine::Prefs::GetInt(PolicyGate::kAgreed), 1);
    EXPECT_EQ(engine::Prefs::GetInt(PolicyGate::kIsPopPP), 1); // until the panel has closed
    eng().RunFrames(35);
    EXPECT_EQ(engine::Prefs::GetInt(PolicyGate::kIsPopPP), 0);
    EXPECT_FALSE(popup->activeSelf());
    EXPECT_EQ(closed, 1);
}

TEST_F(PolicyGateTest, DecliningQuitsYetStillCloses) {
    eng().RunFrames(35);
    gate->ClickedNoBtn();
    // The desktop host just notes the request, so frames go on and the closing can finish; consent
    // stays at 0.
    EXPECT_TRUE(host->quitRequested());
    eng().RunFrames(35);
    EXPECT_EQ(engine::Prefs::GetInt(PolicyGate::kIsPopPP), 0);
    EXPECT_EQ(engine::Prefs::GetInt(PolicyGate::kAgreed), 0);
    EXPECT_EQ(closed, 1);
}

TEST_F(PolicyGateTest, ThePolicyOpensInTheInAppBrowserOnAPhone) {
    eng().App().SetPlatform(engine::Platform::Android);
    eng().RunFrame();
    gate->OnClickedPrivacy();
    ASSERT_FALSE(host->calls().empty());
    EXPECT_EQ(host->calls().back().method, "openUrlInAPP");
    // Reading the policy is no answer, so the popup does not close.
    EXPECT_EQ(closed, 0);
}

class LoadingAnimTest : public EngineTest {
protected:
    engine::SceneObject* character = engine::SceneObject::Create("Character");
    // Initialised from character, which must therefore stay declared above it.
    engine::SkeletonAnimation* skeleton = character->AddComponent<engine::SkeletonAnimation>();
    LoadingAnim* anim = nullptr;
    int handedBack = 0;

    // Sets up the canvas and the clips before it adds LoadingAnim, so both exist when the
    // component runs its first frame. Clip "1" plays first, as the intro.
    void Make(float canvasHeight) {
        auto* canvas = engine::SceneObject::Create("Canvas")->AddComponent<engine::RectTransform>();
        canvas->SetSizeDelta({1920, canvasHeight});
        skeleton->SetAnimations({{"1", 0.5f}, {LoadingAnim::kIdle, 0.5f}, {LoadingAnim::kOutro, 0.5f}}, "1");
        anim = character->AddComponent<LoadingAnim>();
        eng().RunFrame();
    }
};

TEST_F(LoadingAnimTest, ScalesToTheCanvasAndLoopsIdleAfterTheIntro) {
    Make(1329);
    // The scale does not simply follow the height: 960 gives 0.6 and 1329 gives 0.8, where plain
    // proportion would give about 0.83.
    EXPECT_NEAR(character->transform().localScale().x, 0.8f, 1e-5);
    eng().RunFrames(35);
    ASSERT_NE(skeleton->state().GetCurrent(0), nullptr);
    EXPECT_EQ(skeleton->state().GetCurrent(0)->animation, LoadingAnim::kIdle);
    EXPECT_TRUE(skeleton->state().GetCurrent(0)->loop);
    EXPECT_FLOAT_EQ(LoadingAnim::ScaleForHeight(960), 0.6f);
}

TEST_F(LoadingAnimTest, TheOutroHidesTheBarAndHandsBack) {
    // Nothing hands this object to LoadingAnim; its name is the link between the two.
    auto* bar = engine::SceneObject::Create("LoadingBarGroup");
    Make(960);
    eng().RunFrames(35);
    anim->PlayCompleteAni([this] { ++handedBack; });
    eng().RunFrames(35);
    EXPECT_FALSE(bar->activeSelf());
    EXPECT_EQ(handedBack, 1);
    EXPECT_FALSE(character->activeSelf());
}

TEST_F(LoadingAnimTest, WithoutABarGroupTheCallbackStillRunsAndWithoutACallbackTheCharacterStays) {
    Make(960);
    eng().RunFrames(35);
    anim->PlayCompleteAni([this] { ++handedBack; });
    eng().RunFrames(35);
    EXPECT_EQ(handedBack, 1);

    // The outro with a callback has switched the character off, so it must be active again before
    // the outro without one is tried.
    character->SetActive(true);
    anim->PlayCompleteAni(nullptr);
    eng().RunFrames(35);
    EXPECT_TRUE(character->activeSelf());
}

} // namespace
