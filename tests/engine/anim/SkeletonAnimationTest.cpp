/*
 * Plays named clips, given as a name and a length in seconds, on track 0 and checks what completes
 * as frames advance game time by a sixtieth of a second each. Listen() collects the names from
 * Complete events in completed, which the tests compare after running enough frames.
 */
#include "engine/anim/SkeletonAnimation.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "tests/common/EngineFixture.h"

using namespace engine;
using testing_support::EngineTest;

namespace {

class SkeletonAnimationTest : public EngineTest {
protected:
    SkeletonAnimation* ani = SceneObject::Create("Character")->AddComponent<SkeletonAnimation>();
    std::vector<std::string> completed;
    void Listen() {
        ani->state().Complete.Add([this](const TrackEntry& e) { completed.push_back(e.animation); });
    }
};

TEST_F(SkeletonAnimationTest, IntroThenIdleLoopThenOutroAsTheLoadingCharacterUsesThem) {
    ani->SetAnimations({{"1", 0.5f}, {"2", 0.25f}, {"3", 0.5f}}, "1");
    // The handler swaps the track's animation from inside the completion event itself; the
    // listener added next must still be told "1", the clip that ended.
    HandlerId toIdle =
        ani->state().Complete.Add([this](const TrackEntry&) { ani->state().SetAnimation(0, "2", true); });
    Listen();
    // 0.5 s is 30 frames; the extra one keeps rounding from leaving the intro just short of its
    // end.
    eng().RunFrames(31); // the intro's 0.5 s
    EXPECT_EQ(completed, std::vector<std::string>{"1"});
    // Left in place, this handler would set "2" again at each end of the loop, and again when "3"
    // ends.
    ani->state().Complete.Remove(toIdle);
    ASSERT_NE(ani->state().GetCurrent(0), nullptr);
    EXPECT_EQ(ani->state().GetCurrent(0)->animation, "2");
    eng().RunFrames(60); // one second of a 0.25 s loop: four ends
    EXPECT_EQ(std::count(completed.begin(), completed.end(), "2"), 4);
    ani->state().SetAnimation(0, "3", false);
    completed.clear();
    // Two seconds is four times the clip's length, so a clip that repeated would be listed more
    // than once.
    eng().RunFrames(120);
    EXPECT_EQ(completed, std::vector<std::string>{"3"}); // once: it stays on its last frame
}

TEST_F(SkeletonAnimationTest, UnknownNamesClearTheTrackAndComeFromTemplates) {
    EXPECT_EQ(ani->state().SetAnimation(0, "nope", false), nullptr);
    EXPECT_TRUE(log_.Contains("no animation named \"nope\""));
    // The template names its component type by text, so the type is registered under that name
    // before Instantiate.
    eng().Components().Register<SkeletonAnimation>("SkeletonAnimation");
    auto t = Template::Parse(R"({"name": "Anim", "components": [{"type": "SkeletonAnimation",
        "animations": {"intro": 0.1, "2": 1}, "startingAnimation": "intro"}]})");
    ASSERT_TRUE(t);
    auto* made = t->Instantiate()->GetComponent<SkeletonAnimation>();
    // One frame is about 0.017 s, well inside the 0.1 s intro, so the intro is still the current
    // clip.
    eng().RunFrame();
    ASSERT_NE(made->state().GetCurrent(0), nullptr);
    EXPECT_EQ(made->state().GetCurrent(0)->animation, "intro");
}

TEST_F(SkeletonAnimationTest, TimeScaleZeroHoldsTheAnimation) {
    ani->SetAnimations({{"1", 0.1f}}, "1");
    Listen();
    eng().GetTime().timeScale = 0;
    // One real second is ten times the clip's length, yet game time stands still.
    eng().RunFrames(60);
    EXPECT_TRUE(completed.empty());
}

} // namespace
