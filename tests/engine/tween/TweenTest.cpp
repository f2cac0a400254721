/*
 * Starts tweens on a scene object, runs a known number of frames and compares the value reached
 * with the one worked out from the elapsed time. A frame is a sixtieth of a second, so 15 frames
 * make 0.25 s. Most tests use the linear curve, which makes the halfway values easy to work out. A
 * shared counter shows how often completion callbacks ran, and the tests on killing and destroying
 * check that tweens stop when they should.
 */
#include "engine/core/SceneObject.h"
#include "engine/tween/TransformTweens.h"
#include "engine/ui/RectTransform.h"
#include "tests/common/EngineFixture.h"

#include <cmath>

using namespace engine;
using testing_support::EngineTest;

namespace {

class TweenTest : public EngineTest {
protected:
    // Must stay declared before the reference below, which is initialised from it. That reference
    // dangles once the object has been destroyed.
    SceneObject* obj = SceneObject::Create("Target");
    Transform& t = obj->transform();
    int completions = 0;
};

TEST_F(TweenTest, EveryCurveStartsAtZeroAndEndsAtOne) {
    // Steps through the enum by number, so the curves must stay consecutive, and one added after
    // InOutBounce would not be covered.
    for (int e = static_cast<int>(Ease::Linear); e <= static_cast<int>(Ease::InOutBounce); ++e) {
        EXPECT_FLOAT_EQ(Evaluate(static_cast<Ease>(e), 0), 0) << e;
        EXPECT_FLOAT_EQ(Evaluate(static_cast<Ease>(e), 1), 1) << e;
        // Catches a curve that hits 1 only at the very end by jumping there.
        EXPECT_NEAR(Evaluate(static_cast<Ease>(e), 0.999f), 1, 0.05) << e;
    }
    EXPECT_FLOAT_EQ(Evaluate(Ease::InOutQuad, 0.5f), 0.5f);
    EXPECT_GT(Evaluate(Ease::OutBack, 0.8f), 1.0f); // overshoots
}

TEST_F(TweenTest, ScalesOverItsDurationInGameTimeAndCompletesOnce) {
    DOScale(t, 2.0f, 0.5f).SetEase(Ease::Linear).OnComplete([this] { ++completions; });
    eng().RunFrames(15); // a quarter second at 60 frames per second
    // Half of the 0.5 s has passed, so the scale is halfway from 1 to 2.
    EXPECT_NEAR(t.localScale().x, 1.5f, 0.02f);
    eng().RunFrames(15);
    EXPECT_FLOAT_EQ(t.localScale().x, 2.0f);
    // Frames past the end, in which a second completion would show up.
    eng().RunFrames(5);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(Tweens::Count(&t), 0);
}

TEST_F(TweenTest, TimeScaleZeroPausesUnlessTheTweenIgnoresIt) {
    eng().GetTime().timeScale = 0;
    auto* other = SceneObject::Create("Other");
    DOLocalMove(t, {10, 0, 0}, 1.0f).SetEase(Ease::Linear);
    DOLocalMove(other->transform(), {10, 0, 0}, 1.0f).SetEase(Ease::Linear).SetUpdate(true);
    eng().RunFrames(30);
    EXPECT_EQ(t.localPosition().x, 0);
    // 30 frames are 0.5 s of a 1 s move over 10 units, so the tween that ignores the time scale is
    // near 5.
    EXPECT_NEAR(other->transform().localPosition().x, 5, 0.2);
}

TEST_F(TweenTest, DelayCapturesTheStartValueWhenPlayBegins) {
    DOLocalMove(t, {10, 0, 0}, 0.5f).SetDelay(0.5f).SetEase(Ease::Linear);
    eng().RunFrames(10);
    t.SetLocalPosition({4, 0, 0}); // moved during the delay: the tween starts from here
    eng().RunFrames(20);
    EXPECT_GT(t.localPosition().x, 4);
    // 70 frames in all are about 1.17 s, more than the delay and the duration together.
    eng().RunFrames(40);
    EXPECT_FLOAT_EQ(t.localPosition().x, 10);
}

TEST_F(TweenTest, YoyoLoopsEndWhereTheyStarted) {
    DOLocalMove(t, {1, 0, 0}, 0.25f).SetLoops(2, LoopType::Yoyo).SetEase(Ease::Linear).OnComplete([this] {
        ++completions;
    });
    // The first leg out to 1 takes 15 frames. The next 20 cover the way back with 5 to spare, and
    // completion is raised once for both legs, not once for each.
    eng().RunFrames(15);
    EXPECT_NEAR(t.localPosition().x, 1, 0.05);
    eng().RunFrames(20);
    EXPECT_NEAR(t.localPosition().x, 0, 1e-5);
    EXPECT_EQ(completions, 1);

    Tween forever = DOLocalMove(t, {1, 0, 0}, 0.1f).SetLoops(-1);
    // Ten seconds hold about a hundred legs of 0.1 s, and the tween is still running.
    eng().RunFrames(600);
    EXPECT_TRUE(forever.IsActive());
}

TEST_F(TweenTest, KillByTargetOrObjectWithOrWithoutCompleting) {
    DOScale(t, 3.0f, 1.0f).OnComplete([this] { ++completions; });
    eng().RunFrames(5);
    EXPECT_EQ(Tweens::Kill(obj), 1); // the object's tweens include its transform's
    float stoppedAt = t.localScale().x;
    eng().RunFrames(60);
    EXPECT_EQ(t.localScale().x, stoppedAt);
    EXPECT_EQ(completions, 0);

    DOScale(t, 3.0f, 1.0f).OnComplete([this] { ++completions; });
    // With true, the end value and the callback take effect inside the call, without a frame in
    // between.
    EXPECT_EQ(Tweens::Kill(&t, true), 1);
    EXPECT_EQ(t.localScale().x, 3.0f);
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, ATweenWhoseTargetIsGoneDoesNothing) {
    DOScale(t, 3.0f, 1.0f).OnComplete([this] { ++completions; });
    eng().RunFrames(2);
    Object::Destroy(obj);
    eng().RunFrames(90); // would touch freed memory if the tween outlived its target
    // Losing the target does not count as completing, so the callback never runs.
    EXPECT_EQ(completions, 0);
}

TEST_F(TweenTest, CompletionMayStartTheNextTween) {
    auto* ui = SceneObject::Create("Panel");
    auto* rt = ui->AddComponent<RectTransform>();
    // Starts a tween from inside another one's completion, so the list of tweens can grow while a
    // finished one is being handled. The 30 frames leave room for both moves of 0.1 s.
    DOAnchorPos(*rt, {100, 0}, 0.1f).OnComplete([rt] { DOAnchorPos(*rt, {100, 50}, 0.1f); });
    eng().RunFrames(30);
    EXPECT_EQ(rt->anchoredPosition(), (Vector2{100, 50}));
}

TEST_F(TweenTest, RotationTakesTheShortWayToTheEndAngles) {
    DOLocalRotate(t, {0, 0, 90}, 0.5f).SetEase(Ease::Linear);
    eng().RunFrames(15);
    // Turns the x axis by the current rotation and reads the angle from where it points: 45
    // degrees at half time, and straight along y at the end.
    Vector3 p = t.localRotation() * Vector3{1, 0, 0};
    EXPECT_NEAR(std::atan2(p.y, p.x) * 180 / 3.14159265, 45, 1.5);
    eng().RunFrames(20);
    p = t.localRotation() * Vector3{1, 0, 0};
    EXPECT_NEAR(p.y, 1, 1e-5);
}

} // namespace
