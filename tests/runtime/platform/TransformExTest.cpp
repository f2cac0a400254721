/*
 * Checks helpers that overwrite one component of a position, scale, anchored position or size and
 * leave the others as they were. The first two tests use objects without a parent, where the
 * result can be read off directly. The last two use a rotated, scaled parent and a stretched
 * element, where the number written is not the local position or the visible width.
 */
#include "runtime/platform/TransformEx.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/RectTransform.h"
#include "tests/common/EngineFixture.h"

#include <functional>

using namespace engine;
using resident::TransformEx;
using testing_support::EngineTest;

namespace {

class TransformExTest : public EngineTest {};

// Compares by component with a tolerance, since the rotation by 90 degrees goes through
// floating-point trigonometry and does not land exactly on whole numbers.
void ExpectNear(Vector3 actual, Vector3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

TEST_F(TransformExTest, EachSetterReplacesOnlyItsComponent) {
    // One setter with the getter that reads its result back. std::function accepts the member
    // function pointers and applies them to the transform.
    struct Case {
        const char* name;
        std::function<void(Transform&)> set;
        std::function<Vector3(const Transform&)> read;
        Vector3 expected;
    };
    const Case cases[] = {
        {"SetPosX", [](Transform& t) { TransformEx::SetPosX(t, 9); }, &Transform::position, {9, 2, 3}},
        {"SetPosY", [](Transform& t) { TransformEx::SetPosY(t, 9); }, &Transform::position, {1, 9, 3}},
        {"SetPosZ", [](Transform& t) { TransformEx::SetPosZ(t, 9); }, &Transform::position, {1, 2, 9}},
        {"SetLocalPosX", [](Transform& t) { TransformEx::SetLocalPosX(t, 9); }, &Transform::localPosition, {9, 2, 3}},
        {"SetLocalPosY", [](Transform& t) { TransformEx::SetLocalPosY(t, 9); }, &Transform::localPosition, {1, 9, 3}},
        {"SetLocalPosZ", [](Transform& t) { TransformEx::SetLocalPosZ(t, 9); }, &Transform::localPosition, {1, 2, 9}},
        {"SetLocalScaleX", [](Transform& t) { TransformEx::SetLocalScaleX(t, 9); }, &Transform::localScale, {9, 5, 6}},
        {"SetLocalScaleY", [](Transform& t) { TransformEx::SetLocalScaleY(t, 9); }, &Transform::localScale, {4, 9, 6}},
        {"SetLocalScaleZ", [](Transform& t) { TransformEx::SetLocalScaleZ(t, 9); }, &Transform::localScale, {4, 5, 9}},
    };
    for (auto& c : cases) {
        auto& t = SceneObject::Create(c.name)->transform();
        // The objects have no parent, so local and world position agree and the same start values
        // serve both kinds of setter. Writing 9 to y turns {1, 2, 3} into {1, 9, 3}.
        t.SetLocalPosition({1, 2, 3});
        t.SetLocalScale({4, 5, 6});
        c.set(t);
        EXPECT_EQ(c.read(t), c.expected) << c.name;
    }
}

TEST_F(TransformExTest, RectSettersReplaceOnlyTheirComponent) {
    auto* rt = SceneObject::Create("Panel")->AddComponent<RectTransform>();
    rt->SetAnchoredPosition({1, 2});
    rt->SetSizeDelta({30, 40});
    TransformEx::SetAnchoredPosX(*rt, 5);
    EXPECT_EQ(rt->anchoredPosition(), (Vector2{5, 2}));
    TransformEx::SetAnchoredPosY(*rt, 6);
    EXPECT_EQ(rt->anchoredPosition(), (Vector2{5, 6}));
    TransformEx::SetWidth(*rt, 70);
    EXPECT_EQ(rt->sizeDelta(), (Vector2{70, 40}));
    TransformEx::SetHeight(*rt, 80);
    EXPECT_EQ(rt->sizeDelta(), (Vector2{70, 80}));
    EXPECT_EQ(rt->rect().width, 70); // centred anchors: the size delta is the size
}

TEST_F(TransformExTest, SetPosZOnAChildMovesItsWorldDepthThroughTheParent) {
    auto* parent = SceneObject::Create("Parent");
    parent->transform().SetLocalPosition({0, 0, 5});
    parent->transform().SetLocalRotation(Quaternion::Euler(0, 90, 0)); // local x points along world -z
    parent->transform().SetLocalScale({2, 2, 2});
    auto* child = SceneObject::Create("Child", parent);
    child->transform().SetLocalPosition({1, 1, 0});
    // Scaling {1, 1, 0} by 2 gives {2, 2, 0}, the rotation turns that into {0, 2, -2}, and the
    // parent's offset of 5 in z makes {0, 2, 3}.
    ExpectNear(child->transform().position(), {0, 2, 3});

    TransformEx::SetPosZ(child->transform(), -1);
    ExpectNear(child->transform().position(), {0, 2, -1});
    ExpectNear(child->transform().localPosition(), {3, 1, 0}); // depth -4 in the world is +2 along local x
}

TEST_F(TransformExTest, SetWidthOnAStretchedElementChangesTheExcessNotTheWidth) {
    auto* parent = SceneObject::Create("Parent")->AddComponent<RectTransform>();
    parent->SetSizeDelta({400, 300});
    auto* bar = SceneObject::Create("Bar", &parent->gameObject())->AddComponent<RectTransform>();
    // The x anchors span the parent, so the width is the parent's plus the size delta: 400 - 20 =
    // 380. The y anchors coincide, so the height is the size delta itself.
    bar->SetAnchorMin({0, 0.5f});
    bar->SetAnchorMax({1, 0.5f});
    bar->SetSizeDelta({-20, 50});
    ASSERT_EQ(bar->rect().width, 380);

    TransformEx::SetWidth(*bar, 50);
    EXPECT_EQ(bar->sizeDelta(), (Vector2{50, 50}));
    EXPECT_EQ(bar->rect().width, 450); // grew by 50 - (-20), not to 50
    EXPECT_EQ(bar->rect().height, 50);
}

} // namespace
